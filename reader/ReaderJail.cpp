#include "reader/ReaderJail.h"

#include "net/HttpResponseReader.h"
#include "platform/Exceptions.h"
#include "platform/LentFileMappings.h"
#include "png/PngLimits.h"
#include "sandbox/Landlock.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool AddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitizer = false;
#endif

// The address space the reader may take: what one request takes at most, a body at its cap, which
// its file reaches by doubling, or the largest picture's decoded rows (4 bytes a pixel) and
// painted rows (3), whichever is more; the files it keeps for their next filling meanwhile, a
// body's and a picture's; and what its libraries, libpng, zlib and OpenSSL take besides (about
// 60 MiB of address space when it has started).
constexpr std::uint64_t RequestMemory = std::max<std::uint64_t>(2 * HttpResponseReader::MaxBodySize, MaxPicturePixels * 7);
constexpr std::uint64_t KeptMemory = 2 * LentFileMappings::LargestKept;
constexpr std::uint64_t LibraryMemory = std::uint64_t { 128 } << 20;
constexpr std::uint64_t MemoryLimit = RequestMemory + KeptMemory + LibraryMemory;

// Every system call that a fetch (plain and TLS) and a decode were seen to make (strace, through
// the HTTP, TLS and PNG tests), and what the allocator, a signal and the passing of time may need
// besides: getrandom for OpenSSL's reseeding, the clock where the vDSO does not serve it, mprotect
// for the allocator's heaps, rt_sigreturn and restart_syscall for a signal, a stop and a
// continuation. newfstatat is glibc's fstat; it could also tell whether a file exists and its size,
// which Landlock does not confine either, but not read it.
constexpr int Allowed[] = {
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(close), SCMP_SYS(newfstatat),
    SCMP_SYS(recvfrom), SCMP_SYS(recvmsg), SCMP_SYS(sendto), SCMP_SYS(sendmsg), SCMP_SYS(poll),
    SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(mprotect),
    SCMP_SYS(memfd_create), SCMP_SYS(ftruncate),
    SCMP_SYS(getpid), SCMP_SYS(futex), SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday),
    SCMP_SYS(rt_sigreturn), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group),
};

// What AddressSanitizer's runtime calls besides: a pipe of its own, into which it writes memory to
// test whether it can be read, and its own signal stack, which it takes down as a process ends.
constexpr int AllowedUnderAddressSanitizer[] = { SCMP_SYS(pipe2), SCMP_SYS(sigaltstack) };

// fcntl, for what a stream and a memory file need of it: never F_SETOWN, by which the kernel would
// signal another process.
constexpr int AllowedFcntl[] = { F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_ADD_SEALS, F_GET_SEALS };

struct Refused {
    int call;
    int error;
};

// What code planted in the reader would try first, refused with the error a sandbox gives, so that
// a library that asks gets an answer it knows; any other call outside the list ends the reader.
constexpr Refused RefusedCalls[] = {
    { SCMP_SYS(open), EACCES }, { SCMP_SYS(openat), EACCES }, { SCMP_SYS(openat2), EACCES }, { SCMP_SYS(creat), EACCES },
    { SCMP_SYS(socket), EPERM }, { SCMP_SYS(socketpair), EPERM }, { SCMP_SYS(connect), EPERM }, { SCMP_SYS(bind), EPERM },
    { SCMP_SYS(listen), EPERM }, { SCMP_SYS(accept), EPERM }, { SCMP_SYS(accept4), EPERM },
    { SCMP_SYS(execve), EPERM }, { SCMP_SYS(execveat), EPERM }, { SCMP_SYS(fork), EPERM }, { SCMP_SYS(vfork), EPERM },
    { SCMP_SYS(clone), EPERM }, { SCMP_SYS(clone3), ENOSYS },
    { SCMP_SYS(ptrace), EPERM }, { SCMP_SYS(process_vm_readv), EPERM }, { SCMP_SYS(process_vm_writev), EPERM },
    { SCMP_SYS(kill), EPERM }, { SCMP_SYS(tkill), EPERM }, { SCMP_SYS(tgkill), EPERM }, { SCMP_SYS(rt_sigqueueinfo), EPERM },
    { SCMP_SYS(rt_tgsigqueueinfo), EPERM }, { SCMP_SYS(pidfd_open), EPERM }, { SCMP_SYS(pidfd_send_signal), EPERM },
    { SCMP_SYS(unshare), EPERM }, { SCMP_SYS(setns), EPERM }, { SCMP_SYS(mount), EPERM }, { SCMP_SYS(umount2), EPERM },
    { SCMP_SYS(pivot_root), EPERM }, { SCMP_SYS(chroot), EPERM },
    { SCMP_SYS(ioctl), ENOTTY }, { SCMP_SYS(prctl), EPERM },
};

struct FilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};

// AddressSanitizer reserves terabytes of address space for its bookkeeping: under it, no limit.
std::uint64_t LimitMemory()
{
    const rlimit memory { MemoryLimit, MemoryLimit };
    return !AddressSanitizer && ::setrlimit(RLIMIT_AS, &memory) == 0 ? MemoryLimit : 0;
}

std::string Why(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

void ConfineReaderWithLandlock(int landlockVersion)
{
    LandlockRules nothing;
    nothing.scopeAbstractSockets = true;
    // The reader starts no thread, and may have no /proc to list them.
    ConfineWithLandlock(nothing, landlockVersion, LandlockThreads::CallingOnly);
}

bool LoadReaderFilter()
{
    const std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    // On every thread, should a library have started one.
    if (!filter || seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        return false;
    for (int call : Allowed) {
        if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    }
    for (int call : AllowedUnderAddressSanitizer) {
        if (AddressSanitizer && seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    }
    for (int command : AllowedFcntl) {
        const scmp_arg_cmp isCommand { 1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(command), 0 };
        if (seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, &isCommand) != 0)
            return false;
    }
    for (const Refused& refused : RefusedCalls) {
        if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(static_cast<std::uint32_t>(refused.error)), refused.call, 0) != 0)
            return false;
    }
    return seccomp_load(filter.get()) == 0;
}

ReaderConfinement ConfineReader(int landlockVersion)
{
    ReaderConfinement confinement;
    if (::prctl(PR_SET_DUMPABLE, 0) != 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        confinement.refusal = Why("no new privileges", errno);
        return confinement;
    }
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    confinement.memoryLimit = LimitMemory();
    try {
        ConfineReaderWithLandlock(landlockVersion);
        confinement.landlockVersion = landlockVersion;
    } catch (const Exception& error) {
        confinement.refusal = error.Message();
        return confinement;
    }
    confinement.seccomp = LoadReaderFilter();
    if (!confinement.seccomp) {
        confinement.refusal = "the kernel does not take its system-call filter";
        return confinement;
    }
    confinement.confined = true;
    return confinement;
}
