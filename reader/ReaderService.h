// The reader's work: it answers the window process's requests over their link, fetching over the
// connections it is handed and decoding the files it is handed, and keeps its source's HTTP
// session (cookies, answer to a 401, TLS session) between requests. A reader that could not
// confine itself answers every request with why, and reads nothing.
#pragma once

#include "ipc/SealedMemory.h"
#include "reader/http/HttpSession.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TlsTrust;
struct Message;

class ReaderService {
public:
    // Servers of https addresses are verified against the trust, which must outlive the service;
    // without one, https addresses are refused. Makes the memory files it lends, all it will have:
    // made before the reader confines itself. Raises std::bad_alloc when they cannot be made.
    ReaderService(int link, const TlsTrust* trust);

    // Answers requests until the window process goes. refusal: why the reader is not confined;
    // empty when it is.
    void Serve(std::string refusal);

private:
    // An answer record, and the descriptor of the memory file it lends, -1 for none. What the
    // request handed over is closed by the time it goes out.
    struct Reply {
        std::vector<std::byte> record;
        int lent { -1 };
    };

    // A memory file lent to the window by its number, and filled again once given back.
    struct LentFile {
        explicit LentFile(std::uint32_t given);

        const std::uint32_t number;
        MemoryFileWriter file;
        bool lent { false };
    };

    template <typename Answer, typename Work>
    static Reply Answered(const Work& work);
    // Raises the message a malformed request, or any request of a reader not confined, fails with.
    void CheckRequest(bool wellFormed) const;
    template <typename Answer>
    static int Lend(LentFile& file, Answer& answer);
    Reply Fetch(Message request);
    Reply Decode(Message request);
    void GiveBack(const Message& request);
    void ReleaseLargeFreeFiles();
    // A file not lent, started over; raises when the window holds every one.
    LentFile& FreeFile();

    int m_link;
    bool m_https;
    std::string m_refusal;
    HttpSession m_session;
    std::vector<std::unique_ptr<LentFile>> m_files;
};
