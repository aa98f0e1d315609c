#include "sandbox/Landlock.h"

#include "platform/Exceptions.h"
#include "platform/System.h"
#include "sandbox/EveryThread.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What the kernel's interface has gained since the Linux 6.1 header that Debian 12 ships; the
// values are the kernel's and never change.
constexpr std::uint64_t AccessFsTruncate = 1ULL << 14;   // version 3
constexpr std::uint64_t AccessFsIoctlDev = 1ULL << 15;   // version 5
constexpr std::uint64_t AccessNetBindTcp = 1ULL << 0;    // version 4
constexpr std::uint64_t AccessNetConnectTcp = 1ULL << 1; // version 4
constexpr std::uint64_t ScopeAbstractUnixSocket = 1ULL << 0; // version 6
constexpr std::uint64_t ScopeSignal = 1ULL << 1;              // version 6
constexpr int RuleNetPort = 2;                           // version 4

// The ruleset's attributes as version 6 has them; an older kernel takes the fields it knows as
// long as the others are zero.
struct RulesetAttributes {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};

struct NetPortAttributes {
    std::uint64_t allowedAccess;
    std::uint64_t port;
};

constexpr std::uint64_t AccessFsOfVersion1 = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
    | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR
    | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR
    | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
    | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// The rights that a rule on a file, rather than a folder, may carry.
constexpr std::uint64_t AccessOfFiles = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
    | LANDLOCK_ACCESS_FS_READ_FILE | AccessFsTruncate | AccessFsIoctlDev;

constexpr std::uint64_t ReadAccess = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t RunAccess = ReadAccess | LANDLOCK_ACCESS_FS_EXECUTE;
// A file is replaced by a new one made beside it and renamed over it, in the same folder.
constexpr std::uint64_t WriteAccess = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR
    | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE | AccessFsTruncate;

// Every file right the version knows is handled, so that none is left open by default.
RulesetAttributes HandledBy(int version, const LandlockRules& rules)
{
    RulesetAttributes handled { AccessFsOfVersion1, 0, 0 };
    if (version >= 2)
        handled.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        handled.handledAccessFs |= AccessFsTruncate;
    if (version >= 5)
        handled.handledAccessFs |= AccessFsIoctlDev;
    if (version >= 4)
        handled.handledAccessNet = AccessNetBindTcp | AccessNetConnectTcp;
    if (version >= 6)
        handled.scoped = ScopeSignal | (rules.scopeAbstractSockets ? ScopeAbstractUnixSocket : 0);
    return handled;
}

int CreateRuleset(const RulesetAttributes& attributes)
{
    return static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
}

int AddRule(int ruleset, int type, const void* attributes)
{
    return static_cast<int>(::syscall(SYS_landlock_add_rule, ruleset, type, attributes, 0));
}

[[noreturn]] void Refused(const char* what, int error)
{
    throw Exception(std::string("Cannot confine the program: ") + what + ": " + std::strerror(error));
}

void AllowBeneathOpen(int ruleset, int beneath, const char* name, std::uint64_t access, std::uint64_t handled)
{
    struct stat status {};
    if (beneath < 0 || ::fstat(beneath, &status) != 0)
        return;
    if (!S_ISDIR(status.st_mode))
        access &= AccessOfFiles;
    const landlock_path_beneath_attr rule { access & handled, beneath };
    if (AddRule(ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule) != 0)
        Refused(name, errno);
}

void AllowBeneath(int ruleset, const std::filesystem::path& path, std::uint64_t access, std::uint64_t handled)
{
    const FileDescriptor beneath = System::Open(path, O_PATH | O_CLOEXEC);
    AllowBeneathOpen(ruleset, beneath.Get(), path.c_str(), access, handled);
}

// Runs on each thread: Landlock confines only threads that can gain no privileges by running a
// program.
int RestrictThread(int ruleset)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        return errno;
    return 0;
}

// Long enough for a thread busy in a system call to take a signal; a thread that blocks it
// never does.
constexpr std::chrono::seconds ThreadLimit(5);

} // namespace

LandlockSupport QueryLandlock()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 0)
        return { 0, errno };
    return { static_cast<int>(version), 0 };
}

std::string DescribeConfinement(const LandlockSupport& support)
{
    if (support.version <= 0) {
        switch (support.error) {
        case ENOSYS:
            return "none (this kernel has no Landlock)";
        case EOPNOTSUPP:
            return "none (Landlock is turned off in this kernel)";
        default:
            return std::string("none (Landlock cannot be used here: ") + std::strerror(support.error) + ")";
        }
    }
    std::string confined = "files";
    if (support.version >= 4)
        confined += ", TCP ports";
    if (support.version >= 6)
        confined += ", signals";
    return "Landlock " + std::to_string(support.version) + " (" + confined + ")";
}

namespace {

FileDescriptor MakeRuleset(const LandlockRules& rules, int version)
{
    const RulesetAttributes handled = HandledBy(version, rules);
    FileDescriptor ruleset(CreateRuleset(handled));
    if (!ruleset.IsOpen())
        Refused("ruleset", errno);
    for (const auto& path : rules.runnable)
        AllowBeneath(ruleset.Get(), path, RunAccess, handled.handledAccessFs);
    for (int file : rules.runnableOpen)
        AllowBeneathOpen(ruleset.Get(), file, "an open file", RunAccess, handled.handledAccessFs);
    for (const auto& path : rules.readable)
        AllowBeneath(ruleset.Get(), path, ReadAccess, handled.handledAccessFs);
    for (const auto& path : rules.writable)
        AllowBeneath(ruleset.Get(), path, WriteAccess, handled.handledAccessFs);
    if (handled.handledAccessNet != 0) {
        for (std::uint16_t port : rules.tcpPorts) {
            const NetPortAttributes rule { AccessNetConnectTcp, port };
            if (AddRule(ruleset.Get(), RuleNetPort, &rule) != 0)
                Refused("TCP port", errno);
        }
    }
    return ruleset;
}

} // namespace

void ConfineWithLandlock(const LandlockRules& rules, int version, LandlockThreads threads)
{
    if (version <= 0)
        return;
    const FileDescriptor ruleset = MakeRuleset(rules, version);
    if (threads == LandlockThreads::CallingOnly) {
        if (const int error = RestrictThread(ruleset.Get()))
            Refused("restrict", error);
        return;
    }
    const int error = RunOnEveryThread(RestrictThread, ruleset.Get(), ThreadLimit);
    if (error == ETIMEDOUT)
        throw Exception("Cannot confine the program: one of its threads does not take the signal that confines it");
    if (error != 0)
        Refused("restrict", error);
}
