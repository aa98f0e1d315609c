// The chartulo-get tool: one client for all its addresses, bodies to files, messages to stderr.
#include "testing/ScriptedServer.h"
#include "testing/TempDir.h"
#include "platform/LoopbackListener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

struct ToolRun {
    int exitCode;
    std::string errors;
};

ToolRun GetTool(const TempDir& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CHARTULO_GET);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, folder.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return { -1, "spawn failed" };
    int status = 0;
    waitpid(pid, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.Read("stderr") };
}

TEST(GetTool, WritesEachBodyAndStopsAtTheFirstFailure)
{
    ScriptedServer server(ScriptedServer::ByTarget({
        { "/a.png", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nAAA" },
        { "/b.png", "HTTP/1.0 200 OK\r\n\r\nBB" },
        { "/gone", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n" },
    }));
    TempDir folder;
    ToolRun ok = GetTool(folder, { server.Url("/a.png"), folder.File("a"), server.Url("/b.png"), folder.File("b") });
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.errors, "");
    EXPECT_EQ(folder.Read("a"), "AAA");
    EXPECT_EQ(folder.Read("b"), "BB");

    ToolRun failed = GetTool(folder, { server.Url("/gone"), folder.File("gone"), server.Url("/a.png"), folder.File("after") });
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
    ToolRun run = GetTool(folder, { "--keep-going", server.Url("/login"), folder.File("login"), "https://charts.example/", folder.File("tls"),
                                  server.Url("/chart"), folder.File("chart") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "HTTP/1.1 401 Unauthorized\nIOHandler value is not valid\n");
    EXPECT_EQ(folder.Read("chart"), "C");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(server.Requests()[1].ends_with("Authorization: Basic Og==\r\nCookie: id=9\r\n\r\n")) << server.Requests()[1];
}

TEST(GetTool, SocketErrorsKeepTheirLineBreak)
{
    TempDir folder;
    RefusingPort refusing = RefusingPortOnLoopback();
    ToolRun run = GetTool(folder, { "http://127.0.0.1:" + std::to_string(refusing.port) + "/", folder.File("x") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "Socket Error # 10061\r\nConnection refused.\n");
}

} // namespace
