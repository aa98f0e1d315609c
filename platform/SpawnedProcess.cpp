#include "platform/SpawnedProcess.h"

#include "platform/System.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's descriptors and the program file are first moved at least this high, out of the way
// of the ones they become, so that none is overwritten before it has been copied.
constexpr int FirstMoved = 64;

std::vector<char*> NullTerminated(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The child's side, between vfork and exec: it runs on the parent's memory and stack while the
// parent waits, so it makes system calls and nothing else, and reports a failure through `error`.
[[noreturn]] void BecomeProgram(int programFile, char* const* arguments, char* const* environment,
    std::span<const int> sources, volatile int& error)
{
    // The parent's handlers are its own; here every signal takes its default action.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signal, &byDefault, nullptr);
    }
    // The program file too, which may have a number the others become.
    const int program = ::fcntl(programFile, F_DUPFD_CLOEXEC, FirstMoved);
    int moved[FirstMoved];
    for (std::size_t i = 0; i < sources.size(); ++i) {
        moved[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, FirstMoved);
        if (moved[i] < 0) {
            error = errno;
            ::_exit(127);
        }
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (::dup2(moved[i], static_cast<int>(i)) < 0) {
            error = errno;
            ::_exit(127);
        }
    }
    // Everything else goes with the exec, the program file among them once it has been run.
    ::close_range(static_cast<unsigned>(sources.size()), ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::fexecve(program, arguments, environment);
    error = errno;
    ::_exit(127);
}

} // namespace

std::optional<SpawnedProcess> SpawnedProcess::Start(int programFile, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const Descriptors& descriptors)
{
    std::vector<int> sources { descriptors.input, descriptors.output, descriptors.error };
    sources.insert(sources.end(), descriptors.further.begin(), descriptors.further.end());
    if (sources.size() > static_cast<std::size_t>(FirstMoved)) {
        errno = EMFILE;
        return std::nullopt;
    }
    const std::vector<char*> argumentPointers = NullTerminated(arguments);
    const std::vector<char*> environmentPointers = NullTerminated(environment);

    // No handler of the parent's may run in the child, on the parent's stack, before the child
    // has set them all to their defaults.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    volatile int error = 0;
    // vfork: the parent's memory is not copied, however large; the parent resumes once the child
    // has run the program or failed to.
    const pid_t id = ::vfork();
    if (id == 0)
        BecomeProgram(programFile, argumentPointers.data(), environmentPointers.data(), sources, error);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (id < 0) {
        errno = forkError;
        return std::nullopt;
    }
    FileDescriptor process = System::OpenProcess(id);
    const int openError = errno;
    if (error != 0 || !process.IsOpen()) {
        // A child that failed has ended already; the wait reaps it.
        if (error == 0)
            ::kill(id, SIGKILL);
        while (::waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = error != 0 ? error : openError;
        return std::nullopt;
    }
    return SpawnedProcess(id, std::move(process));
}

SpawnedProcess::~SpawnedProcess()
{
    KillAndWait();
}

SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : m_id(std::exchange(other.m_id, -1))
    , m_process(std::move(other.m_process))
{
}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept
{
    if (this != &other) {
        KillAndWait();
        m_id = std::exchange(other.m_id, -1);
        m_process = std::move(other.m_process);
    }
    return *this;
}

bool SpawnedProcess::Ended() const
{
    pollfd ended { m_process.Get(), POLLIN, 0 };
    return !m_process.IsOpen() || (::poll(&ended, 1, 0) == 1 && (ended.revents & POLLIN));
}

void SpawnedProcess::KillAndWait() noexcept
{
    if (!m_process.IsOpen())
        return;
    // One that may not be signalled is not waited for: it ends with its parent, or as it will.
    if (System::SignalProcess(m_process.Get(), SIGKILL) == 0)
        System::WaitForProcess(m_process.Get());
    m_process.Close();
    m_id = -1;
}
