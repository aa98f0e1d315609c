// The window process's side of its reader: the process, started afresh from a program of its own,
// that reads what the network sends (HTTP answers, TLS, PNG pictures) under a confinement of its
// own, holding nothing but this link and what each request hands it. What it answers is checked
// before it is used. A reader that dies or answers out of form fails its request with a message,
// and the next request starts a new one. Every wait for it watches the termination request.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/LentFileMappings.h"
#include "platform/SealedMemory.h"
#include "platform/System.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

struct Message;

class ReaderLink {
public:
    // What the reader has in force, as it said when it started.
    struct Confinement {
        bool confined { false };
        int landlockVersion { 0 };
        bool seccomp { false };
        std::uint64_t memoryLimit { 0 };
        std::string refusal; // why it is not confined
    };

    // 24-bit rows of blue, green and red, rowBytes apart.
    struct Pixels {
        int width { 0 };
        int height { 0 };
        int rowBytes { 0 };
        const std::uint8_t* rows { nullptr };
    };

    struct Picture {
        int width { 0 };
        int height { 0 };
        int rowBytes { 0 };
        SealedMapping rows;
    };

    // The process's one reader link.
    static ReaderLink& Shared();

    ReaderLink() = default;
    // The reader is killed and waited for.
    ~ReaderLink();
    ReaderLink(const ReaderLink&) = delete;
    ReaderLink& operator=(const ReaderLink&) = delete;

    // Starts the reader unless one runs, without waiting for it; raises when it cannot start.
    void Start();
    // What the running reader has in force, once it has said so.
    const Confinement& Confined();
    // The running reader's process; -1 when none runs.
    pid_t Process() const { return m_process; }

    // Fetches the address over the connection, which the reader takes over: the body of a
    // successful answer, or an Exception with the message the user sees.
    SealedMapping Get(std::uint32_t session, bool https, const std::string& url, FileDescriptor connection);
    // Decodes the PNG file, blended over the backdrop when one is given and white otherwise: the
    // picture, empty when libpng refuses the version text, or an Exception with the loader's
    // message.
    Picture Decode(FileDescriptor file, const char* libpngVersion, const Pixels* backdrop);
    // The session of a client that is gone; its reader keeps no more of it.
    void Forget(std::uint32_t session) noexcept;
    // Ends the reader, if one runs; the next request starts a new one, which reads the trust
    // store and its settings anew.
    void Stop() noexcept;

private:
    Message Exchange(std::span<const std::byte> request, std::vector<FileDescriptor> handed, System::Deadline deadline);
    Message Receive(std::size_t maxBytes, std::size_t maxDescriptors, System::Deadline deadline);
    [[noreturn]] void Fail(const std::string& message);
    void ReapStopped() noexcept;
    std::function<void()> GiveBackWhenDone(std::uint32_t file);

    FileDescriptor m_link;
    pid_t m_process { -1 };
    // How many readers this link has started: the one a lent file came from.
    std::uint64_t m_started { 0 };
    // Readers stopped and not yet reaped.
    std::vector<pid_t> m_stopped;
    std::optional<Confinement> m_confinement;
    // The running reader's lent files, mapped.
    LentFileMappings m_lentFiles;
};

// The reader's program, beside the running program's (bin/../libexec/chartulo, or libexec/chartulo
// in the build tree).
std::string ReaderProgram();

// What the reader has in force, as --version says it: "own process, seccomp, Landlock 7 (no files,
// no network)", or why it reads nothing.
std::string DescribeReaderConfinement(const ReaderLink::Confinement& confinement);
