// The window process's side of a chart reader: the process, started afresh from a program of its
// own, that reads what the network sends (HTTP answers, TLS, PNG pictures) under a confinement of
// its own, holding nothing but this link and what each request hands it. A link serves one chart
// source, and its reader that source alone for the reader's whole life: one source's bytes never
// meet another's cookies, sessions or answers. What the reader answers is checked before it is
// used. A reader that dies or answers out of form fails its request with a message, and the next
// request starts a new one. Every wait for it watches the termination request.
//
// Who holds lent bytes: a body or a picture is a view (SealedMapping) of a memory file that the
// reader lent; the stream or the bitmap that takes the view holds the loan, and so does every copy
// of the bitmap's image. When the last of them lets go, the view gives the file back to the reader
// that lent it, and to no later one; the mapping itself may stay for the file's next loan.
#pragma once

#include "ipc/SealedMemory.h"
#include "platform/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

class ReaderLink {
public:
    // What a reader has in force, as it said when it started.
    struct Confinement {
        bool confined { false };
        int landlockVersion { 0 };
        bool seccomp { false };
        std::uint64_t memoryLimit { 0 };
        std::string refusal; // why it is not confined
    };

    // 24-bit rows of blue, green and red, rowBytes apart.
    struct Picture {
        int width { 0 };
        int height { 0 };
        int rowBytes { 0 };
        SealedMapping rows;
    };

    // The longest address a request carries.
    static constexpr std::size_t MaxAddressLength = 60 * 1024;

    ReaderLink();
    // The reader is killed and waited for.
    ~ReaderLink();
    ReaderLink(const ReaderLink&) = delete;
    ReaderLink& operator=(const ReaderLink&) = delete;

    // From now on the reader fetches https addresses over verified TLS, reading the trust store as
    // it starts; one that runs without is replaced. Before, it refuses them.
    void EnableHttps();
    // Starts a reader unless one runs, without waiting for it; raises when it cannot start.
    void Start();
    // What the running reader has in force, once it has said so.
    const Confinement& Confined();
    // The running reader's process; -1 when none runs.
    pid_t Process() const;

    // Fetches the address over the connection, which the reader takes over: the body of a
    // successful answer, or an Exception with the message the user sees.
    SealedMapping Get(const std::string& url, FileDescriptor connection);
    // Decodes the PNG file, blended over white: the picture, empty when libpng refuses the version
    // text, or an Exception with the loader's message.
    Picture Decode(FileDescriptor file, const char* libpngVersion);
    // Ends the reader, if one runs; the next request starts a new one, which reads the trust store
    // and its settings anew.
    void Stop() noexcept;

private:
    class Reader;
    template <typename Request>
    decltype(auto) WithReader(const Request& request);

    std::shared_ptr<Reader> m_reader;
    bool m_https { false };
};

// Opens, once, what every reader is started from: its program file, so that each runs the file
// as it was when the program started, and /dev/null for its standard input and output. Called
// before the window confines itself, which then lets it open neither; otherwise the first start
// calls it.
void PrepareReaderStart();
// The reader's program file, opened by PrepareReaderStart, for the confinement's rules; -1 when
// it could not be opened.
int ReaderProgramFile();

// The reader's program, beside the running program's (bin/../libexec/chartulo, or libexec/chartulo
// in the build tree).
std::string ReaderProgram();

// What the reader has in force, as --version says it: "own process, seccomp, Landlock 7 (no files,
// no network)", or why it reads nothing.
std::string DescribeReaderConfinement(const ReaderLink::Confinement& confinement);
