#include "platform/HelperProcess.h"

#include "platform/System.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where a helper keeps its end of the pair once it has closed everything else.
constexpr int RequestDescriptor = 3;

// The helper's start, in the child: its name, its end of the pair and nothing else.
void BecomeHelper(const char* name, pid_t program, FileDescriptor& programEnd, FileDescriptor& helperEnd)
{
    ::prctl(PR_SET_NAME, name);
    ::signal(SIGTERM, SIG_IGN);
    // It goes with the program, also when the program is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != program)
        ::_exit(0);
    // Its copy of the program's end would keep the pair open after the program has gone.
    programEnd.Close();
    // What the helper starts gets the standard descriptors and no other.
    if (helperEnd.Get() != RequestDescriptor) {
        ::dup3(helperEnd.Get(), RequestDescriptor, O_CLOEXEC);
        helperEnd.Close();
    }
    ::close_range(RequestDescriptor + 1, ~0U, 0);
}

} // namespace

HelperProcess::HelperProcess(const char* name, const std::function<void(int requests)>& serve)
{
    int ends[2] = { -1, -1 };
    // One message a request, so that a helper never reads half of one.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    FileDescriptor programEnd(ends[0]);
    FileDescriptor helperEnd(ends[1]);
    const pid_t program = ::getpid();
    m_process = ::fork();
    if (m_process == 0) {
        BecomeHelper(name, program, programEnd, helperEnd);
        serve(RequestDescriptor);
        ::_exit(0);
    }
    if (m_process > 0) {
        m_requests = std::move(programEnd);
        m_ended = System::OpenProcess(m_process);
    }
}

HelperProcess::~HelperProcess()
{
    m_requests.Close();
    if (m_ended.IsOpen())
        System::WaitForProcess(m_ended.Get());
}
