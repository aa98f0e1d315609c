#include "keeper/KeeperJail.h"

#include <cerrno>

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

// What code planted in a keeper would try first besides what any confined process would: sending
// to an address.
constexpr RefusedCall KeeperRefusals[] = { { SCMP_SYS(sendto), EPERM } };

// A keeper refuses what only the maker makes.
constexpr RefusedCall MakerOnly[] = {
    { SCMP_SYS(socketpair), EPERM }, { SCMP_SYS(clone), EPERM }, { SCMP_SYS(prctl), EPERM }, { SCMP_SYS(seccomp), EPERM },
};

} // namespace

SystemCallFilter KeeperFilter()
{
    return SystemCallFilter({ { KeeperCalls }, { KeeperFcntl, WithoutExecutableMemory },
        { PlantedCodeRefusals, KeeperRefusals, MakerOnly } });
}

bool ConfineKeepersMaker()
{
    if (::prctl(PR_SET_DUMPABLE, 0) != 0)
        return false;
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    return LoadSystemCallFilter({ { KeeperCalls, MakerCalls }, { KeeperFcntl, WithoutExecutableMemory, MakerByArgument },
        { PlantedCodeRefusals, KeeperRefusals } });
}
