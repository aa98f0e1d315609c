#include "opener/ShellOpener.h"

#include <cerrno>
#include <csignal>
#include <optional>

#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

const ShellOpener* runningOpener = nullptr;

// The opener's whole life. It may be forked from a process whose other threads hold locks, so it
// allocates nothing: the address was copied before the fork.
void ServeRequests(int requests, const std::string& address)
{
    // The browsers it starts are nobody's to wait for; they themselves wait for theirs as usual.
    ::signal(SIGCHLD, SIG_IGN);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // What the program and the opener take otherwise than by default, the browser takes as usual.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGCHLD, SIGPIPE, SIGTERM })
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char* arguments[] = { const_cast<char*>("xdg-open"), const_cast<char*>(address.c_str()), nullptr };
    std::optional<std::chrono::steady_clock::time_point> opened;
    for (;;) {
        char request = 0;
        // A request longer than a byte is cut to it: whatever it says, it asks for the address.
        const ssize_t length = ::recv(requests, &request, sizeof request, 0);
        if (length == 0 || (length < 0 && errno != EINTR))
            return;
        const auto now = std::chrono::steady_clock::now();
        if (length < 0 || (opened && now - *opened < ShellOpener::LeastInterval))
            continue;
        pid_t browser = -1;
        ::posix_spawnp(&browser, "xdg-open", nullptr, &attributes, arguments, environ);
        opened = now;
    }
}

} // namespace

ShellOpener::ShellOpener(std::string address)
    : m_address(std::move(address))
    , m_process("chartulo-opener", [this](int requests) { ServeRequests(requests, m_address); })
{
    if (m_process.Running())
        runningOpener = this;
}

ShellOpener::~ShellOpener()
{
    if (runningOpener == this)
        runningOpener = nullptr;
}

void ShellOpener::Open() const
{
    // Never waits: a click that finds the opener busy or gone opens nothing.
    const char request = 'o';
    ::send(m_process.Requests(), &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ShellOpen()
{
    if (runningOpener)
        runningOpener->Open();
}
