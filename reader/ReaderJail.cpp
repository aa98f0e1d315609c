#include "reader/ReaderJail.h"

#include "ipc/LentFileMappings.h"
#include "ipc/ReaderRecords.h"
#include "platform/Exceptions.h"
#include "reader/http/HttpResponseReader.h"
#include "sandbox/Landlock.h"
#include "sandbox/SystemCallFilter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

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

// The address space the reader may take: what one request takes at most, a body at its cap twice
// over, or the largest picture's decoded rows (4 bytes a pixel) and painted rows (3), whichever is
// more; the files it keeps for their next filling meanwhile, a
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
    SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(ftruncate),
    SCMP_SYS(getpid), SCMP_SYS(futex), SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday),
    SCMP_SYS(rt_sigreturn), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group),
};

// What AddressSanitizer's runtime calls besides: a pipe of its own, into which it writes memory to
// test whether it can be read, and its own signal stack, which it takes down as a process ends.
constexpr int AllowedUnderAddressSanitizer[] = { SCMP_SYS(pipe2), SCMP_SYS(sigaltstack) };

// fcntl, for what a stream and a memory file need of it: never F_SETOWN, by which the kernel would
// signal another process; and mmap and mprotect without PROT_EXEC.
constexpr CallByArgument ByArgument[] = {
    { SCMP_SYS(fcntl), 1, ~0ULL, F_GETFD, 0 }, { SCMP_SYS(fcntl), 1, ~0ULL, F_SETFD, 0 },
    { SCMP_SYS(fcntl), 1, ~0ULL, F_GETFL, 0 }, { SCMP_SYS(fcntl), 1, ~0ULL, F_SETFL, 0 },
    { SCMP_SYS(fcntl), 1, ~0ULL, F_ADD_SEALS, 0 }, { SCMP_SYS(fcntl), 1, ~0ULL, F_GET_SEALS, 0 },
};

// What code planted in the reader would try first besides what any confined process would, refused
// too: opening files relative to a folder, socket pairs, threads and processes, and prctl. Any
// other call outside the lists ends the reader. Its memory files are made before: it makes no more.
constexpr RefusedCall ReaderRefusals[] = {
    { SCMP_SYS(openat), EACCES }, { SCMP_SYS(openat2), EACCES },
    { SCMP_SYS(socketpair), EPERM }, { SCMP_SYS(clone), EPERM }, { SCMP_SYS(prctl), EPERM },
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
    const std::span<const int> underAddressSanitizer = AddressSanitizer ? std::span<const int>(AllowedUnderAddressSanitizer) : std::span<const int>();
    return LoadSystemCallFilter({ { Allowed, underAddressSanitizer }, { ByArgument, WithoutExecutableMemory },
        { PlantedCodeRefusals, ReaderRefusals } });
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
    // A memory file grown past the limit fails with EFBIG, and the signal that would end the
    // process for it is not sent.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize { LargestMemoryFile, LargestMemoryFile };
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        confinement.refusal = Why("file size limit", errno);
        return confinement;
    }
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
