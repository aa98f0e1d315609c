// Socket failures of the HTTP client, with their Windows Sockets numbers and descriptions.
#include "Exceptions.h"
#include "IdHTTP.h"
#include "MemoryStream.h"
#include "ScriptedServer.h"
#include "SocketError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Ending = ScriptedReply::Ending;

std::string FailureOf(const std::string& url)
{
    TIdHTTP client;
    TMemoryStream body;
    try {
        client.Get(url, body);
    } catch (const Exception& error) {
        return error.Message();
    }
    return "(no failure)";
}

// A port on 127.0.0.1 that was just free: bound, never listened on, and released again.
std::uint16_t ClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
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
    EXPECT_EQ(FailureOf("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"),
        "Socket Error # 10061\r\nConnection refused.");
}

// The reserved "invalid" domain never resolves, with a name server or without one.
TEST(HttpSocketErrors, UnknownHost)
{
    EXPECT_EQ(FailureOf("http://no-such-chart.invalid/dax.png"), "Socket Error # 11001\r\nHost not found.");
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

} // namespace
