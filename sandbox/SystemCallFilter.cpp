#include "sandbox/SystemCallFilter.h"

#include <memory>

#include <cerrno>
#include <seccomp.h>
#include <sys/mman.h>

namespace {

struct FilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};

constexpr CallByArgument MemoryNeverExecutable[] = {
    { SCMP_SYS(mmap), 2, PROT_EXEC, 0, 0 },
    { SCMP_SYS(mmap), 2, PROT_EXEC, PROT_EXEC, EPERM },
    { SCMP_SYS(mprotect), 2, PROT_EXEC, 0, 0 },
    { SCMP_SYS(mprotect), 2, PROT_EXEC, PROT_EXEC, EPERM },
};

std::uint32_t ActionFor(int error)
{
    return error == 0 ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error));
}

} // namespace

const std::span<const CallByArgument> WithoutExecutableMemory = MemoryNeverExecutable;

bool LoadSystemCallFilter(const SystemCallPolicy& policy)
{
    const std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    // On every thread, should a library have started one.
    if (!filter || seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        return false;
    for (int call : policy.allowed) {
        if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    }
    for (const CallByArgument& rule : policy.byArgument) {
        const scmp_arg_cmp condition { rule.argument, SCMP_CMP_MASKED_EQ, rule.mask, rule.value };
        if (seccomp_rule_add_array(filter.get(), ActionFor(rule.error), rule.call, 1, &condition) != 0)
            return false;
    }
    for (const RefusedCall& refused : policy.refused) {
        if (seccomp_rule_add(filter.get(), ActionFor(refused.error), refused.call, 0) != 0)
            return false;
    }
    return seccomp_load(filter.get()) == 0;
}
