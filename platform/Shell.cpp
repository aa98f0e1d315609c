#include "platform/Shell.h"

#include "platform/System.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const ShellOpener* runningOpener = nullptr;

// An address longer than this is none the opener was made for.
constexpr std::size_t MaxAddress = 4096;
// Where the opener keeps its end of the socket once it has closed everything else.
constexpr int RequestDescriptor = 3;

// The opener's whole life. It may be forked from a process whose other threads hold locks, so it
// allocates nothing: the addresses were copied before the fork.
[[noreturn]] void ServeRequests(pid_t program, FileDescriptor& programEnd, FileDescriptor& requests,
    const std::vector<std::string>& addresses)
{
    ::prctl(PR_SET_NAME, "chartulo-opener");
    // It goes with the program, also when the program is killed; the browsers it started stay.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != program)
        ::_exit(0);
    // Its copy of the program's end would keep the socket open after the program has gone.
    programEnd.Close();
    // The browsers it starts get the standard descriptors and no other.
    if (requests.Get() != RequestDescriptor) {
        ::dup3(requests.Get(), RequestDescriptor, O_CLOEXEC);
        requests.Close();
    }
    ::close_range(RequestDescriptor + 1, ~0U, 0);
    // The browsers it starts are nobody's to wait for; they themselves wait for theirs as usual.
    ::signal(SIGCHLD, SIG_IGN);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::array<char, MaxAddress + 1> request {};
    for (;;) {
        const ssize_t length = ::recv(RequestDescriptor, request.data(), request.size(), 0);
        if (length == 0 || (length < 0 && errno != EINTR))
            ::_exit(0);
        if (length <= 0 || static_cast<std::size_t>(length) > MaxAddress)
            continue;
        const std::string_view asked(request.data(), static_cast<std::size_t>(length));
        const auto known = std::find(addresses.begin(), addresses.end(), asked);
        if (known == addresses.end())
            continue;
        char* arguments[] = { const_cast<char*>("xdg-open"), const_cast<char*>(known->c_str()), nullptr };
        pid_t browser = -1;
        ::posix_spawnp(&browser, "xdg-open", nullptr, &attributes, arguments, environ);
    }
}

} // namespace

ShellOpener::ShellOpener(const std::vector<std::string>& addresses)
{
    int ends[2] = { -1, -1 };
    // One message a request, so that the opener never reads half an address.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    const pid_t program = ::getpid();
    m_process = ::fork();
    if (m_process == 0)
        ServeRequests(program, ours, theirs, addresses);
    if (m_process < 0)
        return;
    m_requests = std::move(ours);
    runningOpener = this;
}

ShellOpener::~ShellOpener()
{
    if (runningOpener == this)
        runningOpener = nullptr;
    m_requests.Close();
    if (m_process > 0) {
        int status = 0;
        while (::waitpid(m_process, &status, 0) < 0 && errno == EINTR) { }
    }
}

void ShellOpener::Open(const std::string& address) const
{
    // Never waits: a click that finds the opener busy or gone opens nothing.
    ::send(m_requests.Get(), address.data(), address.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ShellOpen(const std::string& address)
{
    if (runningOpener)
        runningOpener->Open(address);
}
