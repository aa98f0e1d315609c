// Socket failures of the HTTP client, with their Windows Sockets numbers and descriptions, and a
// request to terminate the program while the client waits, over a plain socket or TLS.
#include "platform/Exceptions.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/SocketError.h"
#include "platform/MemoryStream.h"
#include "platform/TerminationRequest.h"
#include "platform/LoopbackListener.h"
#include "testing/ExceptionMessage.h"
#include "testing/LoopbackTls.h"
#include "testing/ScriptedServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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

// Stands in for the machine's resolver, which knows no name here: the failure takes the
// client's own way to the message, whatever resolver the machine has.
int NoNameKnown(const char*, const char*, const addrinfo*, addrinfo**)
{
    return EAI_NONAME;
}

TEST(HttpSocketErrors, UnknownHost)
{
    EXPECT_EQ(FailureOf("http://charts.example/dax.png", TIdHTTP(NoNameKnown)), "Socket Error # 11001\r\nHost not found.");
}

TEST(HttpSocketErrors, ResetByServer)
{
    const std::string reset = "Socket Error # 10054\r\nConnection reset by peer.";
    ScriptedServer beforeAnswer({ { "", 0, {}, Ending::Reset } });
    EXPECT_EQ(FailureOf(beforeAnswer.Url()), reset);
    ScriptedServer insideBody({ { "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart", 0, {}, Ending::Reset } });
    EXPECT_EQ(FailureOf(insideBody.Url()), reset);
}

// A server that gives up while the request is still being sent: the send fails with an error,
// and no SIGPIPE ends the process.
TEST(HttpSocketErrors, ServerGoneWhileSending)
{
    ScriptedReply resetAtOnce { "", 0, {}, Ending::Reset, true };
    ScriptedServer server({ resetAtOnce });
    EXPECT_EQ(FailureOf(server.Url("/" + std::string(16 << 20, 'a'))), "Socket Error # 10054\r\nConnection reset by peer.");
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

} // namespace
