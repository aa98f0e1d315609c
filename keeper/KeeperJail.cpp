#include "keeper/KeeperJail.h"

#include <cerrno>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

// What a keeper's requests were seen to make (strace), and what the allocator, a signal and the
// passing of time may need besides: the files are found, made, locked, given their mode (the umask
// read for it) and owner, renamed and removed within the folders that Landlock leaves it; write for what goes to the
// program's standard error.
constexpr int KeeperCalls[] = {
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(close), SCMP_SYS(recvmsg), SCMP_SYS(sendmsg),
    SCMP_SYS(openat), SCMP_SYS(newfstatat), SCMP_SYS(fstat), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
    SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
    SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(flock), SCMP_SYS(fchown), SCMP_SYS(fchmod), SCMP_SYS(umask),
    SCMP_SYS(geteuid), SCMP_SYS(getegid), SCMP_SYS(getuid), SCMP_SYS(getgid), SCMP_SYS(getpid), SCMP_SYS(lseek),
    SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(getrandom),
    SCMP_SYS(clock_gettime), SCMP_SYS(rt_sigreturn), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group),
};

// fcntl for what a keeper needs of it: a second descriptor for a file's lock, and a pipe's flags.
constexpr CallByArgument KeeperFcntl[] = {
    { SCMP_SYS(fcntl), 1, ~0ULL, F_DUPFD_CLOEXEC, 0 }, { SCMP_SYS(fcntl), 1, ~0ULL, F_GETFD, 0 },
    { SCMP_SYS(fcntl), 1, ~0ULL, F_SETFD, 0 }, { SCMP_SYS(fcntl), 1, ~0ULL, F_GETFL, 0 },
    { SCMP_SYS(fcntl), 1, ~0ULL, F_SETFL, 0 },
};

// What the maker makes besides: a socket pair for a keeper's link, a fork that makes no new
// namespace and shares nothing, the new process's name and its end with the maker, and its filter.
constexpr std::uint64_t SharingOrNamespaces = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD
    | CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
constexpr int MakerCalls[] = { SCMP_SYS(getppid), SCMP_SYS(set_robust_list) };
constexpr CallByArgument MakerByArgument[] = {
    { SCMP_SYS(socketpair), 0, ~0ULL, AF_UNIX, 0 },
    { SCMP_SYS(clone), 0, SharingOrNamespaces, 0, 0 },
    { SCMP_SYS(prctl), 0, ~0ULL, PR_SET_NAME, 0 },
    { SCMP_SYS(prctl), 0, ~0ULL, PR_SET_PDEATHSIG, 0 },
    { SCMP_SYS(seccomp), 0, ~0ULL, SECCOMP_SET_MODE_FILTER, 0 },
};

// What code planted in a keeper would try first, refused with the error a sandbox gives.
constexpr RefusedCall KeeperRefusals[] = {
    { SCMP_SYS(open), EACCES }, { SCMP_SYS(creat), EACCES },
    { SCMP_SYS(socket), EPERM }, { SCMP_SYS(connect), EPERM }, { SCMP_SYS(bind), EPERM }, { SCMP_SYS(listen), EPERM },
    { SCMP_SYS(accept), EPERM }, { SCMP_SYS(accept4), EPERM }, { SCMP_SYS(sendto), EPERM },
    { SCMP_SYS(execve), EPERM }, { SCMP_SYS(execveat), EPERM }, { SCMP_SYS(fork), EPERM }, { SCMP_SYS(vfork), EPERM },
    { SCMP_SYS(clone3), ENOSYS }, { SCMP_SYS(memfd_create), EPERM },
    { SCMP_SYS(ptrace), EPERM }, { SCMP_SYS(process_vm_readv), EPERM }, { SCMP_SYS(process_vm_writev), EPERM },
    { SCMP_SYS(kill), EPERM }, { SCMP_SYS(tkill), EPERM }, { SCMP_SYS(tgkill), EPERM }, { SCMP_SYS(pidfd_open), EPERM },
    { SCMP_SYS(pidfd_send_signal), EPERM }, { SCMP_SYS(unshare), EPERM }, { SCMP_SYS(setns), EPERM },
    { SCMP_SYS(mount), EPERM }, { SCMP_SYS(ioctl), ENOTTY },
};

// A keeper refuses what only the maker makes.
constexpr RefusedCall MakerOnly[] = {
    { SCMP_SYS(socketpair), EPERM }, { SCMP_SYS(clone), EPERM }, { SCMP_SYS(prctl), EPERM }, { SCMP_SYS(seccomp), EPERM },
};

std::vector<CallByArgument> KeeperByArgument()
{
    std::vector<CallByArgument> byArgument(std::begin(KeeperFcntl), std::end(KeeperFcntl));
    byArgument.insert(byArgument.end(), WithoutExecutableMemory.begin(), WithoutExecutableMemory.end());
    return byArgument;
}

} // namespace

SystemCallFilter KeeperFilter()
{
    std::vector<RefusedCall> refused(std::begin(KeeperRefusals), std::end(KeeperRefusals));
    refused.insert(refused.end(), std::begin(MakerOnly), std::end(MakerOnly));
    return SystemCallFilter({ KeeperCalls, KeeperByArgument(), refused });
}

bool ConfineKeepersMaker()
{
    if (::prctl(PR_SET_DUMPABLE, 0) != 0)
        return false;
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::vector<int> allowed(std::begin(KeeperCalls), std::end(KeeperCalls));
    allowed.insert(allowed.end(), std::begin(MakerCalls), std::end(MakerCalls));
    std::vector<CallByArgument> byArgument = KeeperByArgument();
    byArgument.insert(byArgument.end(), std::begin(MakerByArgument), std::end(MakerByArgument));
    return LoadSystemCallFilter({ allowed, byArgument, KeeperRefusals });
}
