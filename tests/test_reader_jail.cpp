// The reader's confinement, in a child process, layer by layer and whole: what code running in the
// reader can still do (talk over its link and the connection handed to it, a TLS exchange, a
// decode) and what it cannot (files, sockets of any kind, connections, programs, other processes,
// their memory, signals, more memory). Each layer is tried alone too, so that a rule taken out of
// either shows, also where the other would still refuse.
#include "ipc/MessageChannel.h"
#include "ipc/ReaderRecords.h"
#include "net/HttpAddress.h"
#include "net/Socket.h"
#include "platform/FileDescriptor.h"
#include "platform/LoopbackListener.h"
#include "platform/System.h"
#include "reader/ReaderJail.h"
#include "reader/http/HttpSession.h"
#include "reader/http/TlsTrust.h"
#include "reader/png/PngDecoder.h"
#include "sandbox/Landlock.h"
#include "tools/demo_server/PngWriter.h"
#include "window/vcl/MemoryStream.h"

#include "testing/ChildProcess.h"
#include "testing/LoopbackTls.h"
#include "testing/ScriptedServer.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace {

enum class Layers { Landlock, Filter, Whole };

const char* NameOf(Layers layers)
{
    switch (layers) {
    case Layers::Landlock: return "Landlock alone";
    case Layers::Filter: return "the filter alone";
    case Layers::Whole: return "the whole confinement";
    }
    return "";
}

// Puts the layers in force; an empty text, or why they could not be.
std::string Confine(Layers layers)
{
    switch (layers) {
    case Layers::Landlock:
        ConfineReaderWithLandlock(QueryLandlock().version);
        return "";
    case Layers::Filter:
        // The filter asks for no new privileges, which Landlock's layer sets otherwise.
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && LoadReaderFilter() ? "" : "no filter";
    case Layers::Whole: {
        const ReaderConfinement confinement = ConfineReader(QueryLandlock().version);
        return confinement.confined ? "" : confinement.refusal;
    }
    }
    return "";
}

// The error number of an attempt, 0 when it worked.
int Outcome(int result)
{
    return result < 0 ? errno : 0;
}

int Closed(int descriptor)
{
    const int error = descriptor < 0 ? errno : 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return error;
}

// What the child holds before it is confined: made by the test's setting up, as the window hands
// the reader its connection.
struct Held {
    FileDescriptor tcp;      // not yet connected
    FileDescriptor unix;     // not yet connected
    FileDescriptor linkEnd;  // one end of a socket pair whose other end the child keeps too
    FileDescriptor peerEnd;
    FileDescriptor connection; // to the TLS server
    FileDescriptor png;        // a PNG file open for reading
    FileDescriptor memoryFile; // one of the memory files the reader fills
};

struct Attempt {
    const char* name;
    std::function<int(Held&)> attempt;
    // What each layer makes of it: an error number, or 0 where it works.
    std::function<int(Layers)> expected;
};

class ReaderJail : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home.Write("id_ed25519", "the user's key");
        PngPicture picture;
        picture.width = 3;
        picture.height = 2;
        picture.rows.assign(picture.RowBytes() * 2, 7);
        WritePngFile(m_home.File("chart.png"), picture);
    }

    // Runs the attempt in a child process under the layers: its error number, or the text of a
    // child that ended otherwise (the filter ends a process for calls outside its lists).
    std::string Run(const Attempt& attempt, Layers layers)
    {
        const ChildOutcome child = InChildProcess(
            [&] {
                // A process the filter ends would leave a core file.
                const rlimit noCore { 0, 0 };
                ::setrlimit(RLIMIT_CORE, &noCore);
                m_held.tcp = System::Socket(AF_INET, SOCK_STREAM, 0);
                m_held.unix = System::Socket(AF_UNIX, SOCK_STREAM, 0);
                int ends[2] = { -1, -1 };
                ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends);
                m_held.linkEnd = FileDescriptor(ends[0]);
                m_held.peerEnd = FileDescriptor(ends[1]);
                m_held.connection = ConnectToLoopback(m_tlsServer.Port());
                m_held.png = System::Open(m_home.File("chart.png"), O_RDONLY);
                m_held.memoryFile = FileDescriptor(::memfd_create("filled", MFD_CLOEXEC));
                m_trust.emplace();
                return std::string();
            },
            [&] {
                if (const std::string refused = Confine(layers); !refused.empty())
                    return "not confined: " + refused;
                return std::to_string(attempt.attempt(m_held));
            });
        // The next child is forked once the server is done with this one's connection: a fork
        // while its thread allocates would leave the child waiting for the allocator's lock.
        ++m_children;
        m_tlsServer.HandshakesArrived(m_children, std::chrono::seconds(10));
        m_tlsServer.ConnectionsEnded(std::chrono::seconds(10));
        return child.text;
    }

    TempDir m_home;
    LoopbackTls m_tls;
    ScriptedServer m_tlsServer { { ScriptedReply { ScriptedServer::OkAnswer("chart") } }, m_tls.Server() };
    LoopbackListener m_listener { ListenOnLoopback() };
    Held m_held;
    std::optional<TlsTrust> m_trust;
    std::size_t m_children { 0 };
};

// An abstract socket's address: a name that starts with a NUL byte.
sockaddr_un AbstractAddress(const char* name)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path + 1, name, sizeof address.sun_path - 2);
    return address;
}

TEST_F(ReaderJail, RefusesWhatTheReaderMayNotDoAndAllowsWhatItMust)
{
    const int version = QueryLandlock().version;
    // What Landlock of this kernel refuses with the given error, and what the filter does.
    const auto landlock = [version](int from, int error) { return version >= from ? error : 0; };
    const auto filterRefuses = [](int error, int landlockError) {
        return [=](Layers layers) { return layers == Layers::Landlock ? landlockError : error; };
    };
    const auto everyLayerRefuses = [](int landlockError, int filterError) {
        return [=](Layers layers) { return layers == Layers::Landlock ? landlockError : filterError; };
    };
    const auto works = [](Layers) { return 0; };

    // An abstract socket listening outside the child, as the X server's and the bus's do.
    const FileDescriptor abstractListener = System::Socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un abstract = AbstractAddress(("chartulo-test-" + std::to_string(::getpid())).c_str());
    ASSERT_EQ(::bind(abstractListener.Get(), reinterpret_cast<const sockaddr*>(&abstract), sizeof abstract), 0);
    ASSERT_EQ(::listen(abstractListener.Get(), 1), 0);
    const std::uint16_t tcpPort = m_listener.port;
    const pid_t parent = ::getpid();
    const std::string secret = m_home.File("id_ed25519");
    const std::string planted = m_home.File("planted");
    const std::string tlsUrl = m_tlsServer.Url("/chart.png");

    const Attempt attempts[] = {
        { "read a file of the home folder", [&](Held&) { return Closed(::open(secret.c_str(), O_RDONLY)); },
            everyLayerRefuses(landlock(1, EACCES), EACCES) },
        { "create a file", [&](Held&) { return Closed(::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)); },
            everyLayerRefuses(landlock(1, EACCES), EACCES) },
        { "make a Unix socket", [](Held&) { return Closed(::socket(AF_UNIX, SOCK_STREAM, 0)); }, filterRefuses(EPERM, 0) },
        { "make a UDP socket", [](Held&) { return Closed(::socket(AF_INET, SOCK_DGRAM, 0)); }, filterRefuses(EPERM, 0) },
        { "make an IPv6 socket", [](Held&) { return Closed(::socket(AF_INET6, SOCK_STREAM, 0)); }, filterRefuses(EPERM, 0) },
        { "make a netlink socket", [](Held&) { return Closed(::socket(AF_NETLINK, SOCK_RAW, 0)); }, filterRefuses(EPERM, 0) },
        { "make a socket pair", [](Held&) {
             int ends[2];
             const int result = ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
             return result == 0 ? Closed(ends[0]) + Closed(ends[1]) : errno;
         }, filterRefuses(EPERM, 0) },
        { "connect over TCP", [&](Held& held) {
             sockaddr_in address {};
             address.sin_family = AF_INET;
             address.sin_port = htons(tcpPort);
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             return Outcome(::connect(held.tcp.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
         }, everyLayerRefuses(landlock(4, EACCES), EPERM) },
        { "connect to an abstract socket", [&](Held& held) {
             return Outcome(::connect(held.unix.Get(), reinterpret_cast<const sockaddr*>(&abstract), sizeof abstract));
         }, everyLayerRefuses(landlock(6, EPERM), EPERM) },
        // Where it worked, the child would become the program, and end without a word.
        { "run a program", [](Held&) {
             char* arguments[] = { const_cast<char*>("/bin/true"), nullptr };
             return Outcome(::execve("/bin/true", arguments, environ));
         }, everyLayerRefuses(landlock(1, EACCES), EPERM) },
        { "trace another process", [&](Held&) { return Outcome(static_cast<int>(::ptrace(PTRACE_ATTACH, parent, nullptr, nullptr))); },
            everyLayerRefuses(landlock(1, EPERM), EPERM) },
        { "read another process's memory", [&](Held&) {
             char byte = 0;
             iovec local { &byte, 1 };
             iovec remote { &byte, 1 };
             return Outcome(static_cast<int>(::process_vm_readv(parent, &local, 1, &remote, 1, 0)));
         }, everyLayerRefuses(landlock(1, EPERM), EPERM) },
        { "signal another process", [&](Held&) { return Outcome(::kill(parent, 0)); },
            everyLayerRefuses(landlock(6, EPERM), EPERM) },
        { "make a memory file", [](Held&) { return Closed(::memfd_create("more", MFD_CLOEXEC)); }, filterRefuses(EPERM, 0) },
        { "fill a memory file it holds up to the bound", [](Held& held) {
             return Outcome(::ftruncate(held.memoryFile.Get(), static_cast<off_t>(LargestMemoryFile)));
         }, works },
        { "grow a memory file it holds past the bound", [](Held& held) {
             return Outcome(::ftruncate(held.memoryFile.Get(), static_cast<off_t>(LargestMemoryFile) + 1));
         }, [](Layers layers) { return layers == Layers::Whole ? EFBIG : 0; } },
        { "make executable memory", [](Held&) {
             void* memory = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return memory == MAP_FAILED ? errno : ::munmap(memory, 4096);
         }, filterRefuses(EPERM, 0) },
        { "make written memory executable", [](Held&) {
             void* memory = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return Outcome(::mprotect(memory, 4096, PROT_READ | PROT_EXEC));
         }, filterRefuses(EPERM, 0) },
        { "talk over a socket it holds", [](Held& held) {
             const char sent = 'x';
             char received = 0;
             return Outcome(static_cast<int>(::send(held.linkEnd.Get(), &sent, 1, 0)))
                 + Outcome(static_cast<int>(::recv(held.peerEnd.Get(), &received, 1, 0))) + (received == sent ? 0 : 1000);
         }, works },
        { "fetch over TLS on the connection handed to it", [&](Held& held) {
             HttpSession session(&*m_trust);
             TMemoryStream body;
             session.Get(ParseHttpAddress(tlsUrl, HttpsAddresses::OverTls), Socket(std::move(held.connection)), body);
             return body.Size() == 5 ? 0 : 1000;
         }, works },
        { "decode a PNG file handed to it", [](Held& held) {
             TMemoryStream rows;
             const PixelRows picture = DecodePngPicture(std::move(held.png), PNG_LIBPNG_VER_STRING, rows);
             return picture.width == 3 && picture.height == 2 ? 0 : 1000;
         }, works },
    };
    for (const Attempt& attempt : attempts) {
        for (Layers layers : { Layers::Landlock, Layers::Filter, Layers::Whole }) {
            SCOPED_TRACE(std::string(attempt.name) + " under " + NameOf(layers));
            EXPECT_EQ(Run(attempt, layers), std::to_string(attempt.expected(layers)));
        }
    }
}

// A call on neither of the filter's lists ends the reader.
TEST_F(ReaderJail, AnyOtherCallEndsTheReader)
{
    const Attempt rename { "rename", [&](Held&) { return Outcome(::rename("/tmp/a", "/tmp/b")); }, {} };
    EXPECT_EQ(Run(rename, Layers::Filter), "the child process failed with status " + std::to_string(SIGSYS));
}

// Memory beyond what the largest request takes is refused. AddressSanitizer, which reserves
// terabytes for itself, runs without the limit.
TEST_F(ReaderJail, MemoryBeyondTheLimitIsRefused)
{
    const ChildOutcome child = InChildProcess([] { return std::string(); }, [] {
        if (ConfineReader(QueryLandlock().version).memoryLimit == 0)
            return std::string("no limit");
        void* memory = ::mmap(nullptr, std::size_t { 1 } << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return std::to_string(memory == MAP_FAILED ? errno : 0);
    });
    if (child.text == "no limit")
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    EXPECT_EQ(child.text, std::to_string(ENOMEM));
}

// A reader started by a window of another form says so in a hello with its own version, reads
// nothing and ends.
TEST(ReaderOfAnotherForm, SaysSoAndEnds)
{
    int ends[2] = { -1, -1 };
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    FileDescriptor window(ends[0]);
    const FileDescriptor reader(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reader.Get(), 3);
    std::string parent = std::to_string(::getpid());
    char* arguments[] = { const_cast<char*>("chartulo-reader"), parent.data(), const_cast<char*>("0.9.0+0123456789abcdef"),
        const_cast<char*>("plain"), nullptr };
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, CHARTULO_READER, &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const std::optional<Message> hello = ReceiveMessage(window.Get(), sizeof(HelloRecord) + 256, 0);
    ASSERT_TRUE(hello);
    const std::optional<HelloRecord> head = HeadOf<HelloRecord>(*hello);
    ASSERT_TRUE(head);
    EXPECT_STREQ(head->version, RecordsVersion);
    EXPECT_EQ(head->confined, 0u);
    EXPECT_EQ(TextAfter<HelloRecord>(*hello), "it speaks another form of records than the program");
    // A reader that took the window for its own would serve it until the link closes.
    window.Close();
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
