#include "platform/EveryThread.h"

#include "platform/System.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A real-time signal: queued, never merged with another, and used by nothing else the program
// loads.
int BroadcastSignal()
{
    return SIGRTMIN + 5;
}

struct Broadcast {
    int (*action)(int);
    int argument;
    int reports; // the write end of the pipe that each thread reports through
};

struct Report {
    pid_t thread;
    int error;
};

std::atomic<const Broadcast*> running { nullptr };

pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void RunBroadcastAction(int)
{
    const int savedErrno = errno;
    if (const Broadcast* broadcast = running.load()) {
        const Report report { ThreadId(), broadcast->action(broadcast->argument) };
        // Shorter than PIPE_BUF, so written whole and never mixed with another thread's.
        System::WriteAll(broadcast->reports, std::as_bytes(std::span(&report, 1)));
    }
    errno = savedErrno;
}

// The threads as /proc lists them; empty when it cannot, for without the list no thread can be
// known to have run the action.
std::set<pid_t> ThreadsOfProcess()
{
    std::set<pid_t> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        threads.insert(std::stoi(entry.path().filename().string()));
    if (error)
        threads.clear();
    return threads;
}

bool ThreadLives(pid_t thread)
{
    return ::access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
}

// The handler is installed for the length of one broadcast and the one before it put back once
// every signalled thread has taken its signal. A thread that has not (one that blocks it) still
// has the signal pending: it is then ignored, since its default action would end the process.
class BroadcastHandler {
public:
    explicit BroadcastHandler(const Broadcast& broadcast)
    {
        running = &broadcast;
        struct sigaction handler {};
        handler.sa_handler = RunBroadcastAction;
        sigemptyset(&handler.sa_mask);
        // The threads' own blocking calls go on as if nothing had happened.
        handler.sa_flags = SA_RESTART;
        ::sigaction(BroadcastSignal(), &handler, &m_previous);
    }
    ~BroadcastHandler()
    {
        struct sigaction ignored {};
        ignored.sa_handler = SIG_IGN;
        ::sigaction(BroadcastSignal(), m_allTaken ? &m_previous : &ignored, nullptr);
        running = nullptr;
    }
    void AllTaken() { m_allTaken = true; }
    BroadcastHandler(const BroadcastHandler&) = delete;
    BroadcastHandler& operator=(const BroadcastHandler&) = delete;

private:
    struct sigaction m_previous {};
    bool m_allTaken { false };
};

} // namespace

int RunOnEveryThread(int (*action)(int argument), int argument, std::chrono::milliseconds limit)
{
    auto [reportsIn, reportsOut] = System::Pipe(O_CLOEXEC);
    if (!reportsIn.IsOpen())
        return errno;
    const Broadcast broadcast { action, argument, reportsOut.Get() };
    BroadcastHandler handler(broadcast);

    const pid_t self = ThreadId();
    const System::Deadline deadline = System::After(limit);
    std::set<pid_t> pending;
    std::set<pid_t> done { self };
    int firstError = 0;
    for (;;) {
        // A thread that has not run the action yet may start another one; the next listing
        // finds it.
        bool signalled = false;
        const std::set<pid_t> threads = ThreadsOfProcess();
        if (!threads.contains(self))
            return ENOENT;
        for (pid_t thread : threads) {
            if (done.contains(thread) || pending.contains(thread))
                continue;
            if (::syscall(SYS_tgkill, ::getpid(), thread, BroadcastSignal()) == 0) {
                pending.insert(thread);
                signalled = true;
            } else if (errno != ESRCH) {
                return errno;
            }
        }
        if (!signalled && pending.empty()) {
            handler.AllTaken();
            break;
        }

        pollfd watched { reportsIn.Get(), POLLIN, 0 };
        const System::Deadline slice = std::min(*deadline, *System::After(std::chrono::milliseconds(20)));
        if (System::Poll(std::span(&watched, 1), slice) > 0) {
            Report report {};
            if (System::ReadSome(reportsIn.Get(), std::as_writable_bytes(std::span(&report, 1))) == sizeof report) {
                pending.erase(report.thread);
                done.insert(report.thread);
                if (firstError == 0)
                    firstError = report.error;
            }
            continue;
        }
        // A thread that ended before it took the signal has nothing left to confine.
        std::erase_if(pending, [](pid_t thread) { return !ThreadLives(thread); });
        if (!pending.empty() && System::Clock::now() >= *deadline)
            return ETIMEDOUT;
    }
    if (firstError != 0)
        return firstError;
    return action(argument);
}
