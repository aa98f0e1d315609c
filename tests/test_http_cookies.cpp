// The HTTP client's own cookie jar and its answer to a 401 that offers Basic.
#include "reader/http/HttpCookieJar.h"
#include "reader/http/HttpResponseReader.h"
#include "testing/ExceptionMessage.h"
#include "testing/LoopbackTls.h"
#include "testing/ScriptedServer.h"
#include "window/IdHTTP.h"
#include "window/vcl/MemoryStream.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Fetches and returns the failure's message, or "" on success.
std::string Fetch(TIdHTTP& client, const std::string& url)
{
    TMemoryStream body;
    const std::optional<std::string> message = ExceptionMessage([&] { client.Get(url, body); });
    client.Disconnect();
    return message.value_or("");
}

// The request's "Cookie" line, or "(none)".
std::string CookieLine(const std::string& request)
{
    std::size_t start = request.find("\r\nCookie: ");
    if (start == std::string::npos)
        return "(none)";
    start += 2;
    return request.substr(start, request.find("\r\n", start) - start);
}

TEST(HttpCookies, SentBackByTheSameClientOnlyByTheCookieRules)
{
    ScriptedServer server(ScriptedServer::ByTarget({
        { "/set", "HTTP/1.0 200 OK\r\n"
                  "Set-Cookie: session=abc; Path=/\r\n"
                  "Set-Cookie: deep=1; Path=/charts\r\n"
                  "Set-Cookie: stale=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n"
                  "Set-Cookie: safe=1; Path=/; Secure\r\n"
                  "Set-Cookie: foreign=1; Path=/; Domain=elsewhere.example\r\n"
                  "Content-Length: 0\r\n\r\n" },
    }));
    TIdHTTP client;
    TIdHTTP other;
    ASSERT_EQ(Fetch(client, server.Url("/set")), "");
    ASSERT_EQ(Fetch(client, server.Url("/other")), "");
    ASSERT_EQ(Fetch(client, server.Url("/charts/dax.png")), "");
    ASSERT_EQ(Fetch(other, server.Url("/charts/dax.png")), "");

    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(CookieLine(requests[0]), "(none)");
    EXPECT_EQ(CookieLine(requests[1]), "Cookie: session=abc");
    EXPECT_EQ(CookieLine(requests[2]), "Cookie: deep=1; session=abc");
    EXPECT_EQ(CookieLine(requests[3]), "(none)");
}

TEST(HttpCookies, FailingAnswersSetAndExpireCookiesToo)
{
    ScriptedServer server(ScriptedServer::ByTarget({
        { "/login", "HTTP/1.1 404 Not Found\r\nSet-Cookie: id=7; Path=/\r\nSet-Cookie: mode=x; Path=/\r\nContent-Length: 0\r\n\r\n" },
        { "/logout", "HTTP/1.1 302 Found\r\nLocation: /\r\nSet-Cookie: id=gone; Path=/; Max-Age=0\r\n\r\n" },
    }));
    TIdHTTP client;
    EXPECT_EQ(Fetch(client, server.Url("/login")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Fetch(client, server.Url("/a")), "");
    EXPECT_EQ(Fetch(client, server.Url("/logout")), "HTTP/1.1 302 Found");
    EXPECT_EQ(Fetch(client, server.Url("/b")), "");

    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(CookieLine(requests[1]), "Cookie: id=7; mode=x");
    EXPECT_EQ(CookieLine(requests[3]), "Cookie: mode=x");
}

// A cookie set with Secure goes back only over https; cookies belong to the host, whatever its
// port, so a plain server beside the TLS one on 127.0.0.1 gets the others.
TEST(HttpCookies, SecureCookiesGoOnlyOverHttps)
{
    const LoopbackTls tls;
    ScriptedServer secure(ScriptedServer::ByTarget({
                              { "/set", "HTTP/1.0 200 OK\r\n"
                                        "Set-Cookie: safe=1; Path=/; Secure\r\n"
                                        "Set-Cookie: plain=1; Path=/\r\n"
                                        "Content-Length: 0\r\n\r\n" },
                          }),
        tls.Server());
    ScriptedServer plain(ScriptedServer::ByTarget({}));
    TIdHTTP client;
    client.EnableHttps();
    ASSERT_EQ(Fetch(client, secure.Url("/set")), "");
    ASSERT_EQ(Fetch(client, plain.Url("/a")), "");
    ASSERT_EQ(Fetch(client, secure.Url("/b")), "");

    ASSERT_EQ(secure.Requests().size(), 2u);
    ASSERT_EQ(plain.Requests().size(), 1u);
    EXPECT_EQ(CookieLine(plain.Requests()[0]), "Cookie: plain=1");
    EXPECT_EQ(CookieLine(secure.Requests()[1]), "Cookie: safe=1; plain=1");
}

// The interim 100 answers' cookies are stored before the final answer's, so the final answer's
// win where both set the same one.
TEST(HttpCookies, InterimAnswersSetCookiesInOrder)
{
    ScriptedServer server(ScriptedServer::ByTarget({
        { "/set", "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1; Path=/\r\nSet-Cookie: which=interim; Path=/\r\n\r\n"
                  "HTTP/1.1 100 Continue\r\nSet-Cookie: second=2; Path=/\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nSet-Cookie: which=final; Path=/\r\nContent-Length: 0\r\n\r\n" },
    }));
    TIdHTTP client;
    ASSERT_EQ(Fetch(client, server.Url("/set")), "");
    ASSERT_EQ(Fetch(client, server.Url("/next")), "");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(CookieLine(server.Requests()[1]), "Cookie: early=1; second=2; which=final");
}

// An answer that fails inside its head has still set the cookies read so far, of the interim
// answers before it and of its own head.
TEST(HttpCookies, AHeadThatFailsKeepsTheCookiesReadBeforeIt)
{
    const std::string interim = "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1; Path=/\r\n\r\n";
    const std::string finalHead = "HTTP/1.1 200 OK\r\nSet-Cookie: late=2; Path=/\r\n";
    std::string endlessHead = interim + finalHead;
    while (endlessHead.size() <= HttpResponseReader::MaxHeadSize)
        endlessHead += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    struct Case {
        const char* name;
        std::string answer;
        const char* message;
    };
    const Case cases[] = {
        { "closed inside the final head", interim + finalHead + "Content-", "Undefined situation" },
        { "closed inside an interim head", interim + "HTTP/1.1 100 Continue\r\nSet-Cookie: late=2; Path=/\r\n",
            "Connection Closed Gracefully." },
        { "a line over the cap", interim + finalHead + "X-Long: " + std::string(HttpResponseReader::MaxLineLength, 'l') + "\r\n\r\n",
            "Max line length exceeded." },
        { "a head over the cap", endlessHead, "The answer's head exceeds 1 MiB." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(ScriptedServer::ByTarget({ { "/fail", c.answer } }));
        TIdHTTP client;
        EXPECT_EQ(Fetch(client, server.Url("/fail")), c.message);
        EXPECT_EQ(Fetch(client, server.Url("/next")), "");
        ASSERT_EQ(server.Requests().size(), 2u);
        EXPECT_EQ(CookieLine(server.Requests()[1]), "Cookie: early=1; late=2");
    }
}

// A server that sets a new cookie in every answer cannot grow the jar and the Cookie line without
// end: a host keeps its 50 newest cookies, and a cookie of more than 4096 bytes is not stored.
TEST(HttpCookies, AHostKeepsItsNewestFiftyCookiesOfUpTo4096Bytes)
{
    const std::string attributes = "; Path=/";
    auto cookieOfSize = [&](const std::string& name, std::size_t size) {
        return name + "=" + std::string(size - name.size() - 1 - attributes.size(), 'v') + attributes;
    };
    ScriptedServer server([&](const std::string& request) {
        const std::string target = ScriptedServer::TargetOf(request);
        std::string cookie = "Set-Cookie: " + target.substr(1) + "=1" + attributes + "\r\n";
        if (target == "/sizes")
            cookie = "Set-Cookie: " + cookieOfSize("largest", HttpCookieJar::MaxCookieSize) + "\r\nSet-Cookie: "
                + cookieOfSize("larger", HttpCookieJar::MaxCookieSize + 1) + "\r\n";
        return ScriptedReply { "HTTP/1.0 200 OK\r\n" + cookie + "Content-Length: 0\r\n\r\n" };
    });
    TIdHTTP client;
    ASSERT_EQ(Fetch(client, server.Url("/sizes")), "");
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(Fetch(client, server.Url("/n" + std::to_string(i))), "");
    ASSERT_EQ(Fetch(client, server.Url("/last")), "");

    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 62u);
    std::string expected = "Cookie: " + cookieOfSize("largest", HttpCookieJar::MaxCookieSize).substr(0, HttpCookieJar::MaxCookieSize - attributes.size());
    for (int i = 0; i < 49; ++i)
        expected += "; n" + std::to_string(i) + "=1";
    EXPECT_EQ(CookieLine(requests[50]), expected);
    expected = "Cookie: n10=1";
    for (int i = 11; i < 60; ++i)
        expected += "; n" + std::to_string(i) + "=1";
    EXPECT_EQ(CookieLine(requests[61]), expected);
}

TEST(HttpAuthorization, SentOnlyAfterA401OfferingBasic)
{
    const std::string basic = "Authorization: Basic Og==\r\n";
    ScriptedServer server(ScriptedServer::ByTarget({
        { "/digest", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"basic\", nonce=\"1\"\r\nContent-Length: 0\r\n\r\n" },
        { "/forbidden", "HTTP/1.1 403 Forbidden\r\nWWW-Authenticate: Basic realm=\"charts\"\r\nContent-Length: 0\r\n\r\n" },
        { "/basic", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate, Basic realm=\"charts\"\r\n"
                    "Set-Cookie: c=1\r\nContent-Length: 0\r\n\r\n" },
    }));
    TIdHTTP client;
    TIdHTTP other;
    EXPECT_EQ(Fetch(client, server.Url("/digest")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(Fetch(client, server.Url("/forbidden")), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(Fetch(client, server.Url("/a")), "");
    EXPECT_EQ(Fetch(client, server.Url("/basic")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(Fetch(client, server.Url("/b")), "");
    EXPECT_EQ(Fetch(client, server.Url("/c")), "");
    EXPECT_EQ(Fetch(other, server.Url("/d")), "");

    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 7u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(requests[i].find("Authorization"), std::string::npos) << requests[i];
    const std::string expectedTail = basic + "Cookie: c=1\r\n\r\n";
    EXPECT_TRUE(requests[4].ends_with(expectedTail)) << requests[4];
    EXPECT_TRUE(requests[5].ends_with(expectedTail)) << requests[5];
    EXPECT_EQ(requests[6].find("Authorization"), std::string::npos) << requests[6];
}

} // namespace
