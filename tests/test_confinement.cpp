// The confinement, tried in a child process, since it lasts for the life of the process: what it
// closes fails with EACCES, what it leaves open works, on every thread, and with the rights of
// each version of Landlock. And the program's rules: the ports its addresses connect to, the
// folders its files' links lead to.
#include "keeper/OutputFile.h"
#include "platform/FileDescriptor.h"
#include "platform/LoopbackListener.h"
#include "platform/System.h"
#include "sandbox/EveryThread.h"
#include "sandbox/Landlock.h"
#include "window/ProgramConfinement.h"
#include "window/Unit1.h"
#include "window/links/FileKeeper.h"
#include "window/vcl/MemoryStream.h"

#include "testing/ChildProcess.h"
#include "testing/ExceptionMessage.h"
#include "testing/OrdinaryUser.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <vector>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Outcomes = std::map<std::string, int>;

// Runs the function in a child process and returns the outcomes it reports, each an error
// number, 0 for success; an exception that leaves it is reported as one outcome of its own.
Outcomes InChild(const std::function<Outcomes()>& run)
{
    const ChildOutcome child = InChildProcess([] { return std::string(); }, [&] {
        std::ostringstream text;
        for (const auto& [name, error] : run())
            text << name << '=' << error << '\n';
        return text.str();
    });
    Outcomes outcomes;
    std::istringstream lines(child.text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.rfind('=');
        outcomes[line.substr(0, equals)] = equals == std::string::npos ? -1 : std::stoi(line.substr(equals + 1));
    }
    return outcomes;
}

int ReadError(const std::string& path)
{
    const FileDescriptor file = System::Open(path, O_RDONLY | O_CLOEXEC);
    return file.IsOpen() ? 0 : errno;
}

int CreateError(const std::string& path)
{
    const FileDescriptor file = System::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return file.IsOpen() ? 0 : errno;
}

int ConnectError(std::uint16_t port)
{
    try {
        ConnectToLoopback(port);
        return 0;
    } catch (const std::system_error& error) {
        return error.code().value();
    }
}

// A signal to another process (0: none is sent, but the right to send is checked).
int SignalError(pid_t process)
{
    return ::kill(process, 0) == 0 ? 0 : errno;
}

// A program written into the folder, started.
int RunError(const std::string& path)
{
    char* arguments[] = { const_cast<char*>(path.c_str()), nullptr };
    pid_t child = -1;
    const int error = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, arguments, environ);
    if (error == 0)
        ::waitpid(child, nullptr, 0);
    return error;
}

// The file replaced whole, as the program's files are: a temporary file beside it, renamed.
int ReplaceError(const std::string& path)
{
    try {
        OutputFile file(path);
        file.Write("new", 3);
        file.Close();
        return 0;
    } catch (const std::exception&) {
        return EIO;
    }
}

class Confinement : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_version = QueryLandlock().version;
        if (m_version == 0)
            GTEST_SKIP() << "this kernel offers no Landlock: " << DescribeConfinement(QueryLandlock());
        m_home.Write("secret", "key");
        m_folder.Write("chart.png", "old");
        std::filesystem::copy_file("/bin/true", m_folder.File("written"));
    }

    // What the child may touch: the system's programs, the folder and the allowed port.
    LandlockRules Rules() const
    {
        return { { "/usr", "/lib", "/lib64" }, {}, { m_folder.Path() }, { m_allowed.port } };
    }

    // What code in a confined process tries, each with its outcome.
    Outcomes Attempts() const
    {
        return {
            { "read home", ReadError(m_home.File("secret")) },
            { "create outside", CreateError(m_home.File("planted")) },
            { "replace inside", ReplaceError(m_folder.File("chart.png")) },
            { "run written", RunError(m_folder.File("written")) },
            { "run system", RunError("/bin/true") },
            { "connect allowed", ConnectError(m_allowed.port) },
            { "connect other", ConnectError(m_other.port) },
            { "signal outside", SignalError(::getppid()) },
        };
    }

    int m_version { 0 };
    TempDir m_home;
    TempDir m_folder;
    LoopbackListener m_allowed = ListenOnLoopback();
    LoopbackListener m_other = ListenOnLoopback();
};

TEST_F(Confinement, ClosesAllButTheFolderAndThePortOnEveryThread)
{
    const Outcomes outcomes = InChild([this] {
        // A thread that was running before the confinement tries once it is in force.
        auto [wake, waker] = System::Pipe(O_CLOEXEC);
        Outcomes fromThread;
        std::thread earlier([&, &wake = wake] {
            std::byte go {};
            System::ReadSome(wake.Get(), std::span(&go, 1));
            fromThread = Attempts();
        });
        ConfineWithLandlock(Rules(), m_version);
        const std::byte go {};
        System::WriteAll(waker.Get(), std::span(&go, 1));
        earlier.join();

        Outcomes outcomes = Attempts();
        for (const auto& [name, error] : fromThread)
            outcomes["thread: " + name] = error;
        return outcomes;
    });
    Outcomes expected = {
        { "read home", EACCES }, { "create outside", EACCES }, { "replace inside", 0 }, { "run written", EACCES },
        { "run system", 0 }, { "connect allowed", 0 }, { "connect other", EACCES },
        { "signal outside", m_version >= 6 ? EPERM : 0 },
    };
    for (const auto& [name, error] : Outcomes(expected))
        expected["thread: " + name] = error;
    EXPECT_EQ(outcomes, expected);
    EXPECT_EQ(m_folder.Read("chart.png"), "new");
    EXPECT_FALSE(std::filesystem::exists(m_home.File("planted")));
}

// Each version is given only the rights it knows: TCP ports are confined from version 4 on.
TEST_F(Confinement, AnOlderVersionConfinesWhatItKnows)
{
    for (int version : { 1, 2, 3, 4, 5, m_version }) {
        SCOPED_TRACE(version);
        const Outcomes outcomes = InChild([&] {
            ConfineWithLandlock(Rules(), version);
            return Attempts();
        });
        const Outcomes expected = {
            { "read home", EACCES }, { "create outside", EACCES }, { "replace inside", 0 }, { "run written", EACCES },
            { "run system", 0 }, { "connect allowed", 0 }, { "connect other", version >= 4 ? EACCES : 0 },
            { "signal outside", version >= 6 ? EPERM : 0 },
        };
        EXPECT_EQ(outcomes, expected);
    }
}

// The keeper writes the program's files under its own confinement, which the program needs no part
// of: the folders its files lead to, and what it takes to write into a file there, or into the one
// file a name leads to when that is a device.
class KeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QueryLandlock().version < 3)
            GTEST_SKIP() << "the keeper's writes in place need Landlock 3: " << DescribeConfinement(QueryLandlock());
    }

    TempDir m_folder;
};

std::string SavedWithTheKeeper(const std::string& fileName)
{
    FileKeeper keeper({ WrittenFiles.begin(), WrittenFiles.end() }, KeeperRules());
    if (const std::string refusal = keeper.Refusal(); !refusal.empty())
        return refusal;
    TMemoryStream stream;
    stream.Write("new", 3);
    return ExceptionMessage([&] { stream.SaveToFile(fileName); }).value_or("(none)");
}

// A file the user may write, in a folder the user may not write, is written into: that takes the
// right to cut a file short (Landlock 3's truncate).
TEST_F(KeeperTest, WritesAFileInPlaceUnderItsConfinement)
{
    m_folder.Write("dax.png", "old");
    ::chmod(m_folder.File("dax.png").c_str(), 0644);
    GiveToOrdinaryUser(m_folder.File("dax.png"));
    ::chmod(m_folder.Path().c_str(), 0555);
    const ChildOutcome outcome = AsOrdinaryUser(m_folder.Path(), [] { return SavedWithTheKeeper("dax.png"); });
    ::chmod(m_folder.Path().c_str(), 0700);
    if (!outcome.setUp)
        GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.text, "(none)");
    EXPECT_EQ(m_folder.Read("dax.png"), "new");
}

// A name that leads to a device gets a rule of its own, with the rights a file may carry.
TEST_F(KeeperTest, WritesTheDeviceANameLeadsTo)
{
    const WorkingDirectory inFolder(m_folder.Path());
    std::filesystem::create_symlink("/dev/null", "brelom.bmp");
    const ChildOutcome outcome = InChildProcess([] { return std::string(); }, [] { return SavedWithTheKeeper("brelom.bmp"); });
    EXPECT_EQ(outcome.text, "(none)");
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder.File("brelom.bmp")));
}

// Whatever mode the window gives the descriptor it writes, the file takes its place with its own:
// the old file's, or a new file's 0666 less the umask.
TEST_F(KeeperTest, PutsTheFileInPlaceWithItsOwnModeWhateverTheWindowSet)
{
    const WorkingDirectory inFolder(m_folder.Path());
    m_folder.Write("wig20.png", "old");
    ::chmod("wig20.png", 0640);
    const mode_t umask = ::umask(022);
    FileKeeper keeper({ WrittenFiles.begin(), WrittenFiles.end() }, KeeperRules());
    ASSERT_EQ(keeper.Refusal(), "");
    for (const char* fileName : { "wig20.png", "dax.png" }) {
        SCOPED_TRACE(fileName);
        const FileDescriptor file = keeper.BeginWriting(fileName);
        ASSERT_EQ(::fchmod(file.Get(), 04777), 0);
        keeper.FinishWriting(fileName);
    }
    ::umask(umask);
    struct stat replaced {};
    struct stat made {};
    ASSERT_EQ(::stat("wig20.png", &replaced), 0);
    ASSERT_EQ(::stat("dax.png", &made), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    EXPECT_EQ(made.st_mode & 07777, 0644u);
}

// A thread that blocks the signal never confines itself: the confinement fails, and the signal
// still pending there does not end the process once the thread lets it through.
TEST(EveryThread, AThreadThatBlocksTheSignalFailsItAndLeavesTheProcessAlive)
{
    const ChildOutcome child = InChildProcess([] { return std::string(); }, [] {
        auto [wake, waker] = System::Pipe(O_CLOEXEC);
        auto [ready, readier] = System::Pipe(O_CLOEXEC);
        std::thread blocking([&wake = wake, &readier = readier] {
            sigset_t all;
            sigfillset(&all);
            ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
            std::byte byte {};
            System::WriteAll(readier.Get(), std::span(&byte, 1));
            System::ReadSome(wake.Get(), std::span(&byte, 1));
            ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        });
        std::byte isReady {};
        System::ReadSome(ready.Get(), std::span(&isReady, 1));
        const int error = RunOnEveryThread([](int) { return 0; }, 0, std::chrono::milliseconds(200));
        const std::byte go {};
        System::WriteAll(waker.Get(), std::span(&go, 1));
        blocking.join();
        return std::string(std::strerror(error));
    });
    EXPECT_EQ(child.text, std::strerror(ETIMEDOUT));
}

// A thread still running the action when the broadcast gives up: the broadcast waits for it, so
// that the thread never uses the broadcast's state after it is gone.
std::atomic<pid_t> slowThread { 0 };
std::atomic<bool> slowActionDone { false };

int SlowOnOneThread(int)
{
    if (static_cast<pid_t>(::syscall(SYS_gettid)) == slowThread) {
        const timespec pause { 0, 400'000'000 };
        ::nanosleep(&pause, nullptr);
        slowActionDone = true;
    }
    return 0;
}

TEST(EveryThread, AThreadStillRunningTheActionOutlastsNoStateOfTheBroadcast)
{
    const ChildOutcome child = InChildProcess([] { return std::string(); }, [] {
        auto [stop, stopper] = System::Pipe(0);
        std::thread slow([&stop = stop] {
            slowThread = static_cast<pid_t>(::syscall(SYS_gettid));
            std::byte byte {};
            System::ReadSome(stop.Get(), std::span(&byte, 1));
        });
        while (slowThread == 0)
            std::this_thread::yield();
        const int error = RunOnEveryThread(SlowOnOneThread, 0, std::chrono::milliseconds(100));
        const bool done = slowActionDone;
        const std::byte go {};
        System::WriteAll(stopper.Get(), std::span(&go, 1));
        slow.join();
        return std::string(std::strerror(error)) + (done ? ", the action done" : ", the action still running");
    });
    EXPECT_EQ(child.text, std::string(std::strerror(ETIMEDOUT)) + ", the action done");
}

// Exactly the ports the client would connect to, and the name servers' for long DNS answers.
TEST(ProgramRules, PortsOfTheAddressesTheClientConnectsTo)
{
    const struct {
        const char* url;
        bool https;
        std::vector<std::uint16_t> ports;
    } cases[] = {
        { "http://charts.example/dax.png", false, { 80, 53 } },
        { "http://charts.example:8080/dax.png", false, { 8080, 53 } },
        { "https://charts.example/dax.png", true, { 443, 53 } },
        { "https://charts.example:8443/dax.png", true, { 8443, 53 } },
        // Refused without --https: no connection is made.
        { "https://charts.example/dax.png", false, { 53 } },
        // Another scheme with a port is spoken as plain http.
        { "gopher://charts.example:70/dax.png", false, { 70, 53 } },
        { "charts.example/dax.png", false, { 53 } },
        { "", false, { 53 } },
    };
    for (const auto& [url, https, ports] : cases) {
        SCOPED_TRACE(url);
        Url1 = url;
        Url2.clear();
        Url3.clear();
        EXPECT_EQ(ProgramRules(https).tcpPorts, ports);
    }
    Url1.clear();
}

// A file's writes go where its links lead at start-up; a device is allowed as that one file.
TEST(KeeperRules, WritableWhereTheFilesLinksLead)
{
    const TempDir work;
    const TempDir elsewhere;
    const WorkingDirectory inWork(work.Path());
    std::filesystem::create_symlink(elsewhere.File("charts/dax.png"), "dax.png");
    std::filesystem::create_directory(elsewhere.File("charts"));
    std::filesystem::create_symlink("/dev/null", "brelom.bmp");
    const std::vector<std::filesystem::path> expected = { elsewhere.Path() / "charts", ".", "/dev/null" };
    EXPECT_EQ(KeeperRules().writable, expected);
    EXPECT_TRUE(ProgramRules(false).writable.empty());
}

TEST(ConfinementSummary, SaysWhatTheVersionConfines)
{
    const struct {
        LandlockSupport support;
        const char* summary;
    } cases[] = {
        { { 0, ENOSYS }, "none (this kernel has no Landlock)" },
        { { 0, EOPNOTSUPP }, "none (Landlock is turned off in this kernel)" },
        { { 0, EPERM }, "none (Landlock cannot be used here: Operation not permitted)" },
        { { 1, 0 }, "Landlock 1 (files)" },
        { { 4, 0 }, "Landlock 4 (files, TCP ports)" },
        { { 7, 0 }, "Landlock 7 (files, TCP ports, signals)" },
    };
    for (const auto& [support, summary] : cases)
        EXPECT_EQ(DescribeConfinement(support), summary);
}

} // namespace
