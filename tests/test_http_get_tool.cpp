// The chartulo-get tool: one client for all its addresses, bodies to files, messages to stderr.
#include "platform/LoopbackListener.h"
#include "testing/LoopbackTls.h"
#include "testing/ProgramRun.h"
#include "testing/ScriptedServer.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

namespace {

ProgramRun GetTool(const TempDir& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CHARTULO_GET);
    return RunProgram(std::move(arguments), folder);
}

TEST(GetTool, WritesEachBodyAndStopsAtTheFirstFailure)
{
    ScriptedServer server(ScriptedServer::ByTarget({
        { "/a.png", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nAAA" },
        { "/b.png", "HTTP/1.0 200 OK\r\n\r\nBB" },
        { "/gone", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n" },
    }));
    TempDir folder;
    ProgramRun ok = GetTool(folder, { server.Url("/a.png"), folder.File("a"), server.Url("/b.png"), folder.File("b") });
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.errors, "");
    EXPECT_EQ(folder.Read("a"), "AAA");
    EXPECT_EQ(folder.Read("b"), "BB");

    ProgramRun failed = GetTool(folder, { server.Url("/gone"), folder.File("gone"), server.Url("/a.png"), folder.File("after") });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.errors, "HTTP/1.1 404 Not Found\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("gone")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("after")));
    EXPECT_EQ(server.Requests().size(), 3u);
}

// What one fetch leaves behind (a cookie, the answer to a 401) shows in the next request.
TEST(GetTool, KeepGoingCarriesTheClientStateOver)
{
    ScriptedServer server(ScriptedServer::ByTarget({
        { "/login", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nSet-Cookie: id=9\r\n\r\n" },
        { "/chart", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nC" },
    }));
    TempDir folder;
    ProgramRun run = GetTool(folder, { "--keep-going", server.Url("/login"), folder.File("login"), "https://charts.example/", folder.File("tls"),
                                  server.Url("/chart"), folder.File("chart") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "HTTP/1.1 401 Unauthorized\nIOHandler value is not valid\n");
    EXPECT_EQ(folder.Read("chart"), "C");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(server.Requests()[1].ends_with("Authorization: Basic Og==\r\nCookie: id=9\r\n\r\n")) << server.Requests()[1];
}

// With --https, before or after --keep-going, https addresses are fetched over TLS, the server
// verified against the trust store that the environment names, and the session of one fetch is
// offered on the next. Without it nothing connects.
TEST(GetTool, HttpsOptionFetchesOverVerifiedTls)
{
    const LoopbackTls tls;
    ScriptedServer server(ScriptedServer::ByTarget({ { "/a.png", ScriptedServer::OkAnswer("AAA") } }), tls.Server());
    TempDir folder;
    const std::vector<std::vector<std::string>> optionOrders = { { "--https" }, { "--keep-going", "--https" }, { "--https", "--keep-going" } };
    for (std::vector<std::string> arguments : optionOrders) {
        SCOPED_TRACE(arguments.back());
        for (const char* file : { "a", "b" }) {
            arguments.push_back(server.Url("/a.png"));
            arguments.push_back(folder.File(file));
        }
        ProgramRun run = GetTool(folder, arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(folder.Read("a"), "AAA");
        EXPECT_EQ(folder.Read("b"), "AAA");
        std::filesystem::remove(folder.File("a"));
        std::filesystem::remove(folder.File("b"));
    }
    std::vector<bool> resumed;
    for (const TlsHandshakeRecord& handshake : server.Handshakes())
        resumed.push_back(handshake.resumed);
    EXPECT_EQ(resumed, (std::vector<bool> { false, true, false, true, false, true }));

    ProgramRun refused = GetTool(folder, { server.Url("/a.png"), folder.File("c") });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors, "IOHandler value is not valid\n");
    EXPECT_EQ(server.Handshakes().size(), 6u);
}

// OpenSSL that cannot start (here its configuration names a provider that cannot be loaded, with
// its diagnostics on) fails an https address with "TLS is not available" and OpenSSL's reason,
// which varies with its version.
TEST(GetTool, TlsThatCannotStartIsNotAvailable)
{
    ScriptedServer server(std::vector<ScriptedReply> {});
    TempDir folder;
    folder.Write("openssl.cnf", "openssl_conf = startup\nconfig_diagnostics = 1\n[startup]\nproviders = providers\n"
                                "[providers]\nmissing = missing\n[missing]\nactivate = 1\n");
    ProgramRun run = RunProgram({ "/usr/bin/env", "OPENSSL_CONF=" + folder.File("openssl.cnf"), CHARTULO_GET, "--https",
                                    "https://127.0.0.1:" + std::to_string(server.Port()) + "/", folder.File("x") },
        folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.starts_with("TLS is not available: ") && run.errors.ends_with(".\n")) << run.errors;
}

TEST(GetTool, SocketErrorsKeepTheirLineBreak)
{
    TempDir folder;
    RefusingPort refusing = RefusingPortOnLoopback();
    ProgramRun run = GetTool(folder, { "http://127.0.0.1:" + std::to_string(refusing.port) + "/", folder.File("x") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "Socket Error # 10061\r\nConnection refused.\n");
}

} // namespace
