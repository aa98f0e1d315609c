// The HTTP client's addresses and the exact bytes of its requests.
#include "net/HttpAddress.h"
#include "reader/http/HttpRequest.h"
#include "testing/ExceptionMessage.h"
#include "testing/LoopbackLookup.h"
#include "testing/ScriptedServer.h"
#include "window/IdHTTP.h"
#include "window/vcl/MemoryStream.h"

#include <gtest/gtest.h>

namespace {

std::string Request(const std::string& target, const std::string& host, const std::string& extraLines = "")
{
    return "GET " + target + " HTTP/1.0\r\n"
           "Connection: keep-alive\r\n"
           "Host: " + host + "\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
        + extraLines + "\r\n";
}

TEST(HttpRequest, AddressesGiveExactRequests)
{
    struct Case {
        const char* url;
        std::string expected;
    };
    const Case cases[] = {
        { "http://charts.example/dax.png", Request("/dax.png", "charts.example") },
        { "http://charts.example:80/dax.png", Request("/dax.png", "charts.example") },
        { "http://charts.example:8080/dax.png", Request("/dax.png", "charts.example:8080") },
        { "http://charts.example", Request("/", "charts.example") },
        { "http://charts.example:81", Request("/", "charts.example:81") },
        { "http://charts.example?w=640", Request("/?w=640", "charts.example") },
        { "http://charts.example/c.php?id=1&w=2", Request("/c.php?id=1&w=2", "charts.example") },
        { "http://charts.example/c.php?id=1#top", Request("/c.php?id=1", "charts.example") },
        { "http://charts.example#top", Request("/", "charts.example") },
        { "http://user:secret@charts.example:81/a", Request("/a", "charts.example:81") },
        { "http://user@charts.example/a", Request("/a", "charts.example") },
        { "http:\\\\charts.example\\img\\dax.png", Request("/img/dax.png", "charts.example") },
        { "HTTP://Charts.Example/A", Request("/A", "Charts.Example") },
        { "http://[::1]:8080/a", Request("/a", "[::1]:8080") },
        { "gopher://charts.example:70/a", Request("/a", "charts.example:70") },
        { "http://charts.example:/a", Request("/a", "charts.example") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpGetRequest(ParseHttpAddress(c.url), HttpAuthorization::None, ""), c.expected);
    }
}

// With https taken: port 443 unless the address names one, and the "Host" line then carries the
// host alone, as port 80 does for http; http addresses are as they were.
TEST(HttpRequest, HttpsAddressesTakenOverTlsGiveExactRequests)
{
    struct Case {
        const char* url;
        std::string expected;
        std::uint16_t port;
        bool secure;
    };
    const Case cases[] = {
        { "https://charts.example/dax.png", Request("/dax.png", "charts.example"), 443, true },
        { "https://charts.example:443/dax.png", Request("/dax.png", "charts.example"), 443, true },
        { "HTTPS://charts.example:/a", Request("/a", "charts.example"), 443, true },
        { "https://charts.example:8443/a?w=1", Request("/a?w=1", "charts.example:8443"), 8443, true },
        { "https://charts.example:80/a", Request("/a", "charts.example:80"), 80, true },
        { "https://user:pw@[::1]#top", Request("/", "[::1]"), 443, true },
        { "http://charts.example:443/a", Request("/a", "charts.example:443"), 443, false },
        { "http://charts.example/a", Request("/a", "charts.example"), 80, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpAddress address = ParseHttpAddress(c.url, HttpsAddresses::OverTls);
        EXPECT_EQ(HttpGetRequest(address, HttpAuthorization::None, ""), c.expected);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.secure, c.secure);
    }
    for (const char* unusable : { "https:/charts.example/a", "https://charts.example:port/a", "https://charts.example:65536/a" }) {
        SCOPED_TRACE(unusable);
        EXPECT_EQ(ExceptionMessage([&] { ParseHttpAddress(unusable, HttpsAddresses::OverTls); }), "");
    }
}

TEST(HttpRequest, AuthorizationThenCookieLineEndTheHead)
{
    HttpAddress address = ParseHttpAddress("http://charts.example/a");
    EXPECT_EQ(HttpGetRequest(address, HttpAuthorization::EmptyBasic, "a=1; b=2"),
        Request("/a", "charts.example", "Authorization: Basic Og==\r\nCookie: a=1; b=2\r\n"));
}

TEST(HttpRequest, UnusableAddressesFailWithTheirMessages)
{
    struct Case {
        const char* url;
        const char* message;
    };
    const Case cases[] = {
        { "", "" },
        { "charts.example/dax.png", "" },
        { "http:/charts.example/dax.png", "" },
        { "ftp://charts.example/dax.png", "" },
        { "https://charts.example/dax.png", "IOHandler value is not valid" },
        { "HTTPS://charts.example:443/dax.png", "IOHandler value is not valid" },
        { "http://charts.example:port/a", "" },
        { "http://charts.example:65536/a", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ExceptionMessage([&] { ParseHttpAddress(c.url); }), c.message);
    }
}

// What reaches a real server, for addresses that the local server can stand for. "localhost" is
// found by a stand-in, as the machine may resolve it otherwise or not at all.
TEST(HttpRequest, ServerReceivesExactlyTheRequest)
{
    ScriptedServer server({ { "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx" } });
    const std::string port = std::to_string(server.Port());
    struct Case {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        { server.Url("/dax.png"), Request("/dax.png", "127.0.0.1:" + port) },
        { "http://me:pw@127.0.0.1:" + port + "\\img\\c.php?id=7#frag", Request("/img/c.php?id=7", "127.0.0.1:" + port) },
        { "http://localhost:" + port, Request("/", "localhost:" + port) },
    };
    TIdHTTP client(LocalhostOnly);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        TMemoryStream body;
        client.Get(cases[i].url, body);
        client.Disconnect();
        ASSERT_EQ(server.Requests().size(), i + 1);
        EXPECT_EQ(server.Requests()[i], cases[i].expected);
    }
}

} // namespace
