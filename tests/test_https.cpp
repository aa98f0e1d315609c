// The HTTP client over TLS, with https switched on: servers verified by certificate chain, name
// and protocol version, each failure with its exact message, handshakes cut anywhere, a TLS
// connection that breaks, and the session kept for the next GET to the same server. (A request
// to terminate during a TLS wait: test_http_sockets.cpp.)
#include "testing/ExceptionMessage.h"
#include "testing/LoopbackTls.h"
#include "testing/ScriptedServer.h"
#include "window/IdHTTP.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/MemoryStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include <netdb.h>

namespace {

using Ending = ScriptedReply::Ending;
using namespace std::chrono_literals;

// Finds every host at 127.0.0.1, so that certificates for host names can be tried on a local
// server.
int AtLoopback(const char*, const char* service, const addrinfo* hints, addrinfo** found)
{
    return ::getaddrinfo("127.0.0.1", service, hints, found);
}

// A client with https switched on, as the program's --https makes it.
struct HttpsClient : TIdHTTP {
    HttpsClient() : TIdHTTP(AtLoopback) { EnableHttps(); }
};

struct Outcome {
    std::optional<std::string> failure;
    std::string body;
};

Outcome Fetch(TIdHTTP& client, const std::string& url)
{
    TMemoryStream body;
    Outcome outcome { ExceptionMessage([&] { client.Get(url, body); }), {} };
    client.Disconnect();
    outcome.body.assign(reinterpret_cast<const char*>(body.Memory()), body.Size());
    return outcome;
}

// "host:port" of the server, as the client's messages name it.
std::string ServerName(const std::string& host, const ScriptedServer& server)
{
    return host + ":" + std::to_string(server.Port());
}

TEST(HttpsVerification, OnlyACertificateOfATrustedIssuerForTheServersNameIsTaken)
{
    const LoopbackTls tls;
    const TestCertificateAuthority& trusted = tls.Authority();
    const TestCertificateAuthority unknown("Unknown Test CA");
    struct Case {
        const char* name;
        TestCredentials credentials;
        const char* host;
        const char* refusal; // OpenSSL's reason; none when the certificate is taken
        const char* serverName; // the SNI the server sees when it is taken
    };
    const Case cases[] = {
        { "good, for the host name", trusted.Issue({ "charts.example" }), "charts.example", nullptr, "charts.example" },
        { "good, for the IP address", trusted.Issue({ "127.0.0.1" }), "127.0.0.1", nullptr, "" },
        { "expired", trusted.Issue({ "charts.example" }, { -48h, -24h }), "charts.example", "certificate has expired", nullptr },
        { "not yet valid", trusted.Issue({ "charts.example" }, { 24h, 48h }), "charts.example", "certificate is not yet valid", nullptr },
        { "self-signed", TestCertificateAuthority::SelfSigned({ "charts.example" }), "charts.example", "self-signed certificate", nullptr },
        { "unknown issuer", unknown.Issue({ "charts.example" }), "charts.example", "unable to get local issuer certificate", nullptr },
        { "another host name", trusted.Issue({ "elsewhere.example" }), "charts.example", "hostname mismatch", nullptr },
        { "a wildcard inside a label", trusted.Issue({ "c*.charts.example" }), "cdn.charts.example", "hostname mismatch", nullptr },
        { "another IP address", trusted.Issue({ "127.0.0.2" }), "127.0.0.1", "IP address mismatch", nullptr },
        { "the host name for its IP address", trusted.Issue({ "charts.example" }), "127.0.0.1", "IP address mismatch", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTls settings;
        settings.credentials = c.credentials;
        ScriptedServer server({ { ScriptedServer::OkAnswer("chart") } }, settings);
        HttpsClient client;
        const std::string name = ServerName(c.host, server);
        const Outcome outcome = Fetch(client, "https://" + name + "/chart.png");
        if (c.refusal) {
            EXPECT_EQ(outcome.failure, "TLS handshake with " + name + " failed: certificate verify failed (" + c.refusal + ").");
            EXPECT_TRUE(server.Requests().empty());
            continue;
        }
        EXPECT_EQ(outcome.failure, std::nullopt);
        EXPECT_EQ(outcome.body, "chart");
        ASSERT_EQ(server.Handshakes().size(), 1u);
        EXPECT_EQ(server.Handshakes()[0].serverName, c.serverName);
    }
}

// The request goes out byte for byte as over a plain socket; the "Host" line names the port,
// which is not 443 here.
TEST(HttpsRequest, ServerReceivesTheSameRequestAsOverPlainHttp)
{
    const LoopbackTls tls;
    ScriptedServer server({ { ScriptedServer::OkAnswer("x") } }, tls.Server());
    HttpsClient client;
    ASSERT_EQ(Fetch(client, server.Url("/img/c.php?id=7")).failure, std::nullopt);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET /img/c.php?id=7 HTTP/1.0\r\n"
                                    "Connection: keep-alive\r\n"
                                    "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
                                    "Accept: text/html, */*\r\n"
                                    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
}

// The client asks for TLS 1.2 or newer; a server that speaks only 1.0 and 1.1 refuses it. Only
// where this OpenSSL can still make such a server.
TEST(HttpsHandshake, ServerOfOnlyOldProtocolsFailsWithOpenSslsReason)
{
    const LoopbackTls tls;
    ScriptedTls old = tls.Server();
    old.oldProtocolsOnly = true;
    std::optional<ScriptedServer> server;
    try {
        server.emplace(std::vector<ScriptedReply> { { ScriptedServer::OkAnswer("x") } }, old);
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << error.what();
    }
    HttpsClient client;
    EXPECT_EQ(Fetch(client, server->Url()).failure,
        "TLS handshake with " + ServerName("127.0.0.1", *server) + " failed: tlsv1 alert protocol version.");
}

TEST(HttpsHandshake, PlainHttpServerAtAnHttpsAddressFailsWithOpenSslsReason)
{
    const LoopbackTls tls;
    ScriptedServer plain({ { "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 0, {}, Ending::Close, true } });
    HttpsClient client;
    EXPECT_EQ(Fetch(client, "https://" + ServerName("127.0.0.1", plain) + "/").failure,
        "TLS handshake with " + ServerName("127.0.0.1", plain) + " failed: wrong version number.");
}

// OpenSSL queues no reason for a close notice, so the handshake it ends fails with none.
TEST(HttpsHandshake, CloseNoticeInsideTheHandshakeFailsIt)
{
    const LoopbackTls tls;
    // A TLS record holding the close_notify alert, sent before the client's hello is read.
    const std::string closeNotice("\x15\x03\x03\x00\x02\x01\x00", 7);
    ScriptedServer server({ { closeNotice, 0, {}, Ending::Close, true } });
    HttpsClient client;
    EXPECT_EQ(Fetch(client, "https://" + ServerName("127.0.0.1", server) + "/").failure,
        "TLS handshake with " + ServerName("127.0.0.1", server) + " failed: unknown error.");
}

// The server stops its side of the handshake after a number of bytes and closes: every byte of the
// first record's head and the start of its body, then every 13th. Up to the end of its first
// flight the client's handshake fails; a cut after that, inside the session tickets that follow
// the handshake, leaves the client a connection that ends before any answer (with a reset when
// the server closes on the unread request).
TEST(HttpsHandshake, CutAtAnyPointFailsCleanly)
{
    const LoopbackTls tls;
    std::size_t handshakeFailures = 0;
    std::size_t connectionsEnded = 0;
    for (std::size_t cut = 0;; cut += cut < 64 ? 1 : 13) {
        SCOPED_TRACE(cut);
        ScriptedTls settings = tls.Server();
        settings.handshakeCut = cut;
        ScriptedServer server({ { ScriptedServer::OkAnswer("x") } }, settings);
        HttpsClient client;
        const Outcome outcome = Fetch(client, server.Url());
        ASSERT_TRUE(server.ConnectionsEnded(10s));
        if (server.Handshakes().at(0).completed) {
            EXPECT_EQ(outcome.failure, std::nullopt);
            break;
        }
        if (outcome.failure == "TLS handshake with " + ServerName("127.0.0.1", server) + " failed: unexpected eof while reading.") {
            EXPECT_EQ(connectionsEnded, 0u) << "the handshake failed after an earlier cut let it through";
            ++handshakeFailures;
            continue;
        }
        EXPECT_TRUE(outcome.failure == "Connection Closed Gracefully." || outcome.failure == "Socket Error # 10054\r\nConnection reset by peer.")
            << *outcome.failure;
        ++connectionsEnded;
    }
    // A TLS 1.3 server's first flight alone is hundreds of bytes; its tickets follow.
    EXPECT_GT(handshakeFailures, 64u + 10u);
    EXPECT_GT(connectionsEnded, 0u);
}

TEST(HttpsHandshake, ResetInsideTheHandshakeIsASocketError)
{
    const LoopbackTls tls;
    ScriptedTls settings = tls.Server();
    settings.handshakeCut = 100;
    ScriptedServer server({ { "", 0, {}, Ending::Reset } }, settings);
    HttpsClient client;
    EXPECT_EQ(Fetch(client, server.Url()).failure, "Socket Error # 10054\r\nConnection reset by peer.");
}

TEST(HttpsConnection, TlsBrokenAfterTheHandshakeFailsWithOpenSslsReason)
{
    const LoopbackTls tls;
    ScriptedTls broken = tls.Server();
    broken.plainAnswer = true;
    ScriptedServer server({ { ScriptedServer::OkAnswer("x") } }, broken);
    HttpsClient client;
    EXPECT_EQ(Fetch(client, server.Url()).failure,
        "TLS connection with " + ServerName("127.0.0.1", server) + " failed: wrong version number.");
}

// A server that gives up while the request is still being sent over TLS: the send fails with the
// socket's own error, as over a plain socket.
TEST(HttpsConnection, ServerGoneWhileSending)
{
    const LoopbackTls tls;
    ScriptedServer server({ { "", 0, {}, Ending::Reset, true } }, tls.Server());
    HttpsClient client;
    const std::string base = server.Url("/");
    const std::string longest = base + std::string(ReaderLink::MaxAddressLength - base.size(), 'a');
    EXPECT_EQ(Fetch(client, longest).failure, "Socket Error # 10054\r\nConnection reset by peer.");
}

// Each client offers the session of its last connection to the same server, whether the answer
// failed, and whether the server ended with TLS's close notice or without; a connection to
// another server in between, or another client, makes a full handshake.
TEST(HttpsSessions, TheNextGetToTheSameServerResumesTheSession)
{
    const LoopbackTls tls;
    for (bool closeNotify : { true, false }) {
        SCOPED_TRACE(closeNotify ? "with close notice" : "without close notice");
        ScriptedTls settings = tls.Server();
        settings.closeNotify = closeNotify;
        ScriptedServer server(ScriptedServer::ByTarget({ { "/gone", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n" } },
                                  "HTTP/1.0 200 OK\r\n\r\nuntil the close"),
            settings);
        ScriptedServer other({ { ScriptedServer::OkAnswer("") } }, settings);
        HttpsClient client;
        HttpsClient second;
        EXPECT_EQ(Fetch(client, server.Url("/a")).body, "until the close");
        EXPECT_EQ(Fetch(client, server.Url("/gone")).failure, "HTTP/1.0 404 Not Found");
        EXPECT_EQ(Fetch(client, server.Url("/b")).failure, std::nullopt);
        EXPECT_EQ(Fetch(second, server.Url("/c")).failure, std::nullopt);
        EXPECT_EQ(Fetch(client, other.Url("/")).failure, std::nullopt);
        EXPECT_EQ(Fetch(client, server.Url("/d")).failure, std::nullopt);

        std::vector<bool> resumed;
        for (const TlsHandshakeRecord& handshake : server.Handshakes())
            resumed.push_back(handshake.resumed);
        EXPECT_EQ(resumed, (std::vector<bool> { false, true, true, false, false }));
    }
}

} // namespace
