#include "sandbox/EveryThread.h"

#include "platform/System.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// The broadcast's rules, in one place:
// - Each other thread runs the action in the handler of a real-time signal of the broadcast's own,
//   and reports its thread and the action's outcome through a pipe, in one write shorter than
//   PIPE_BUF, so that reports are never mixed.
// - The calling thread lists /proc/self/task again and again: a thread that starts meanwhile is
//   signalled in its turn, and one that ends before it reports is forgotten, having nothing left
//   to confine.
// - The calling thread runs the action last, once every other has reported: the outcome is 0, the
//   first error, or ETIMEDOUT when a thread has not reported within the limit.
// - One broadcast at a time. Its state lives until no handler can be using it any more, and the
//   signal is ignored afterwards, so that a thread that blocked it is not ended by it later.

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
// Handlers that may have seen `running`: the broadcast's state outlives every one of them.
std::atomic<int> handlersInside { 0 };

pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void RunBroadcastAction(int)
{
    const int savedErrno = errno;
    ++handlersInside;
    if (const Broadcast* broadcast = running.load()) {
        const Report report { ThreadId(), broadcast->action(broadcast->argument) };
        // Shorter than PIPE_BUF, so written whole and never mixed with another thread's.
        System::WriteAll(broadcast->reports, std::as_bytes(std::span(&report, 1)));
    }
    --handlersInside;
    errno = savedErrno;
}

// The handler, for the length of one broadcast. Afterwards the signal is ignored: a thread that
// blocks it still has it pending, and its default action would end the process once the thread
// lets it through. The broadcast's state goes only once no handler can still be using it.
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
        ::sigaction(BroadcastSignal(), &handler, nullptr);
    }
    ~BroadcastHandler()
    {
        struct sigaction ignored {};
        ignored.sa_handler = SIG_IGN;
        ::sigaction(BroadcastSignal(), &ignored, nullptr);
        running = nullptr;
        // A handler that looks from now on finds no broadcast; one that looked before has little
        // left to do.
        while (handlersInside > 0)
            ::sched_yield();
    }
    BroadcastHandler(const BroadcastHandler&) = delete;
    BroadcastHandler& operator=(const BroadcastHandler&) = delete;
};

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

// Which threads have been signalled and which of them have yet to report.
struct Roll {
    std::set<pid_t> awaited;
    std::set<pid_t> reported;
    int firstError { 0 };
};

// Signals the threads that have been neither signalled nor reported; 0, or the error of a signal
// that could not be sent to a live thread.
int SignalNewThreads(const std::set<pid_t>& threads, Roll& roll)
{
    for (pid_t thread : threads) {
        if (roll.reported.contains(thread) || roll.awaited.contains(thread))
            continue;
        if (::syscall(SYS_tgkill, ::getpid(), thread, BroadcastSignal()) == 0)
            roll.awaited.insert(thread);
        else if (errno != ESRCH)
            return errno;
    }
    return 0;
}

// The next report, or none when the deadline passes first.
std::optional<Report> AwaitReport(int reports, System::Deadline deadline)
{
    pollfd watched { reports, POLLIN, 0 };
    Report report {};
    if (System::Poll(std::span(&watched, 1), deadline) <= 0
        || System::ReadSome(reports, std::as_writable_bytes(std::span(&report, 1))) != sizeof report)
        return std::nullopt;
    return report;
}

void Take(const Report& report, Roll& roll)
{
    roll.awaited.erase(report.thread);
    roll.reported.insert(report.thread);
    if (roll.firstError == 0)
        roll.firstError = report.error;
}

// A thread that ended before it took the signal has nothing left to confine.
void ForgetEndedThreads(Roll& roll)
{
    std::erase_if(roll.awaited, [](pid_t thread) { return !ThreadLives(thread); });
}

// Every thread but the caller runs the action: 0, the first error, or ETIMEDOUT.
int BroadcastToOtherThreads(int reports, std::chrono::milliseconds limit)
{
    const pid_t self = ThreadId();
    const System::Deadline deadline = System::After(limit);
    Roll roll;
    roll.reported.insert(self);
    for (;;) {
        // A thread that has not run the action yet may start another one; the next listing
        // finds it.
        const std::set<pid_t> threads = ThreadsOfProcess();
        if (!threads.contains(self))
            return ENOENT;
        if (const int error = SignalNewThreads(threads, roll); error != 0)
            return error;
        if (roll.awaited.empty())
            return roll.firstError;
        const System::Deadline slice = std::min(*deadline, *System::After(std::chrono::milliseconds(20)));
        if (const std::optional<Report> report = AwaitReport(reports, slice)) {
            Take(*report, roll);
            continue;
        }
        ForgetEndedThreads(roll);
        if (!roll.awaited.empty() && System::Clock::now() >= *deadline)
            return ETIMEDOUT;
    }
}

} // namespace

int RunOnEveryThread(int (*action)(int argument), int argument, std::chrono::milliseconds limit)
{
    auto [reportsIn, reportsOut] = System::Pipe(0);
    if (!reportsIn.IsOpen())
        return errno;
    const Broadcast broadcast { action, argument, reportsOut.Get() };
    int error = 0;
    {
        const BroadcastHandler handler(broadcast);
        error = BroadcastToOtherThreads(reportsIn.Get(), limit);
    }
    return error != 0 ? error : action(argument);
}
