// Socket failures of the HTTP client, with their Windows Sockets numbers and descriptions, and a
// request to terminate the program while the client waits, over a plain socket or TLS.
#include "net/SocketError.h"
#include "platform/Exceptions.h"
#include "platform/LoopbackListener.h"
#include "platform/TerminationRequest.h"
#include "testing/ExceptionMessage.h"
#include "testing/LoopbackLookup.h"
#include "testing/LoopbackTls.h"
#include "testing/ScriptedServer.h"
#include "window/IdHTTP.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/MemoryStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <thread>

namespace {

using Ending = ScriptedReply::Ending;
using namespace std::chrono_literals;

std::optional<std::string> FailureOf(const std::string& url, TIdHTTP&& client = TIdHTTP())
{
    TMemoryStream body;
    return ExceptionMessage([&] { client.Get(url, body); });
}

TEST(HttpSocketErrors, SystemErrorsMapToWindowsSocketsMessages)
{
    struct Case {
        int systemError;
        const char* message;
    };
    const Case cases[] = {
        { ECONNREFUSED, "Socket Error # 10061\r\nConnection refused." },
        { ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out." },
        { ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer." },
        { EPIPE, "Socket Error # 10054\r\nConnection reset by peer." },
        { ECONNABORTED, "Socket Error # 10053\r\nSoftware caused connection abort." },
        { ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable." },
        { EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host." },
        { EADDRNOTAVAIL, "Socket Error # 10049\r\nCannot assign requested address." },
        { EMFILE, "Socket Error # 10024\r\nToo many open files." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemError);
        EXPECT_EQ(SocketError(c.systemError).Message(), c.message);
    }
}

TEST(HttpSocketErrors, FailedLookupsAreHostNotFound)
{
    for (int resolverError : { EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_NODATA }) {
        SCOPED_TRACE(resolverError);
        EXPECT_EQ(ResolverError(resolverError, 0).Message(), "Socket Error # 11001\r\nHost not found.");
    }
    EXPECT_EQ(ResolverError(EAI_SYSTEM, ECONNREFUSED).Message(), "Socket Error # 10061\r\nConnection refused.");
}

TEST(HttpSocketErrors, RefusedConnection)
{
    RefusingPort refusing = RefusingPortOnLoopback();
    EXPECT_EQ(FailureOf("http://127.0.0.1:" + std::to_string(refusing.port) + "/"),
        "Socket Error # 10061\r\nConnection refused.");
}

// Stand in for the machine's resolver, which knows no name here: each failure takes the client's
// own way to its message, whatever resolver the machine has.
int NoNameKnown(const char*, const char*, const addrinfo*, addrinfo**)
{
    return EAI_NONAME;
}

// A lookup that fails in a system call; the error is in errno of the thread that looked up.
int SystemRefuses(const char*, const char*, const addrinfo*, addrinfo**)
{
    errno = ECONNREFUSED;
    return EAI_SYSTEM;
}

TEST(HttpSocketErrors, FailedLookups)
{
    EXPECT_EQ(FailureOf("http://charts.example/dax.png", TIdHTTP(NoNameKnown)), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(FailureOf("http://charts.example/dax.png", TIdHTTP(SystemRefuses)), "Socket Error # 10061\r\nConnection refused.");
}

TEST(HttpSocketErrors, ResetByServer)
{
    const std::string reset = "Socket Error # 10054\r\nConnection reset by peer.";
    ScriptedServer beforeAnswer({ { "", 0, {}, Ending::Reset } });
    EXPECT_EQ(FailureOf(beforeAnswer.Url()), reset);
    ScriptedServer insideBody({ { "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart", 0, {}, Ending::Reset } });
    EXPECT_EQ(FailureOf(insideBody.Url()), reset);
}

// An address of the longest length a request carries.
std::string LongestAddress(const ScriptedServer& server)
{
    const std::string base = server.Url("/");
    return base + std::string(ReaderLink::MaxAddressLength - base.size(), 'a');
}

// A server that gives up while the request is still being sent: the send fails with an error,
// and no SIGPIPE ends the process.
TEST(HttpSocketErrors, ServerGoneWhileSending)
{
    ScriptedReply resetAtOnce { "", 0, {}, Ending::Reset, true };
    ScriptedServer server({ resetAtOnce });
    EXPECT_EQ(FailureOf(LongestAddress(server)), "Socket Error # 10054\r\nConnection reset by peer.");
}

// A longer address is refused before any connection is made.
TEST(HttpSocketErrors, AnAddressTooLongForARequestIsRefused)
{
    ScriptedServer server({ { ScriptedServer::OkAnswer("x") } });
    EXPECT_EQ(FailureOf(LongestAddress(server) + "a"), "The address is longer than 61440 bytes");
    EXPECT_EQ(FailureOf(server.Url()), std::nullopt);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The server serves one connection at a time and holds each open until the client closes it,
// so a second client gets its answer only after the first one's Disconnect.
TEST(HttpConnection, DisconnectClosesTheConnectionAndIsHarmlessWhenClosed)
{
    ScriptedServer server({ { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, {}, Ending::Stall } });
    TIdHTTP first;
    first.Disconnect();
    TMemoryStream body;
    first.Get(server.Url(), body);
    first.Disconnect();
    first.Disconnect();
    TIdHTTP second;
    second.Get(server.Url(), body);
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.Memory()), body.Size()), "okok");
}

// Log-off while the client waits: for the rest of an answer, over a plain socket or over TLS, or
// in a TLS handshake that the server never answers. The GET ends at once with the silent EAbort
// and closes its connection, whether the request came before the wait began or lands on another
// thread while it waits (the waiting thread then sees no EINTR).
TEST(HttpTermination, EndsAWaitingGetAndItsConnection)
{
    ASSERT_GE(InstallTerminationHandler(), 0);
    const LoopbackTls tls;
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    enum class Wait { PlainAnswer, TlsAnswer, TlsHandshake };
    for (Wait wait : { Wait::PlainAnswer, Wait::TlsAnswer, Wait::TlsHandshake }) {
        for (bool beforeTheGet : { true, false }) {
            SCOPED_TRACE(wait == Wait::PlainAnswer ? "plain answer" : wait == Wait::TlsAnswer ? "TLS answer" : "TLS handshake");
            SCOPED_TRACE(beforeTheGet ? "before the GET" : "from another thread");
            std::optional<ScriptedTls> settings;
            if (wait != Wait::PlainAnswer)
                settings = tls.Server();
            if (wait == Wait::TlsHandshake)
                settings->handshakeCut = 0;
            // The head and half the body, then a pause that ends the GET should the request be missed.
            ScriptedServer server({ { head + "half", head.size() + 2, 5s, Ending::Stall } }, settings);
            if (beforeTheGet)
                std::raise(SIGTERM);
            std::thread logOff([&] {
                if (beforeTheGet)
                    return;
                if (wait == Wait::TlsHandshake ? server.HandshakesArrived(1, 10s) : server.RequestsArrived(1, 10s))
                    std::raise(SIGTERM);
            });
            TIdHTTP client;
            client.EnableHttps();
            TMemoryStream body;
            bool aborted = false;
            try {
                client.Get(server.Url(), body);
            } catch (const EAbort&) {
                aborted = true;
            }
            logOff.join();
            ClearTerminationRequest();
            EXPECT_TRUE(aborted);
            EXPECT_TRUE(server.ConnectionsEnded(10s));
        }
    }
}

// A lookup that holds on until the test lets it go, as one waiting for a name server that never
// answers; released, it finds 127.0.0.1. It gives up with "try again" after a while, so that a
// client that waits for it cannot hang the test.
class HeldLookup {
public:
    static int Lookup(const char*, const char* service, const addrinfo* hints, addrinfo** found)
    {
        std::unique_lock lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, 10s, [] { return m_released; }))
            return EAI_AGAIN;
        return LoopbackAddresses(service, hints, found);
    }
    static bool Started(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [] { return m_started; });
    }
    static void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    static inline std::mutex m_mutex;
    static inline std::condition_variable m_changed;
    static inline bool m_started { false };
    static inline bool m_released { false };
};

std::size_t ThreadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Log-off while the host's name is looked up: the GET ends at once with EAbort, though the
// lookup goes on, and the lookup left behind ends by itself once it has its answer.
TEST(HttpTermination, EndsAWaitingLookupAndLeavesNothingRunning)
{
    ASSERT_GE(InstallTerminationHandler(), 0);
    const std::size_t threadsBefore = ThreadCount();
    std::thread logOff([] {
        if (HeldLookup::Started(10s))
            std::raise(SIGTERM);
    });
    TIdHTTP client(HeldLookup::Lookup);
    TMemoryStream body;
    std::string outcome = "fetched";
    try {
        client.Get("http://charts.example/dax.png", body);
    } catch (const EAbort&) {
        outcome = "aborted";
    } catch (const Exception& error) {
        outcome = error.Message();
    }
    logOff.join();
    ClearTerminationRequest();
    EXPECT_EQ(outcome, "aborted");

    HeldLookup::Release();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

} // namespace
