#include "sandbox/SystemCallFilter.h"

#include <cerrno>

#include <seccomp.h>
#include <sys/mman.h>

namespace {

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

bool AddRules(void* filter, const SystemCallPolicy& policy)
{
    // On every thread, should a library have started one; the process has no new privileges
    // already, so that loading asks no prctl of a parent's filter.
    if (seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) != 0 || seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) != 0)
        return false;
    for (int call : policy.allowed) {
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    }
    for (const CallByArgument& rule : policy.byArgument) {
        const scmp_arg_cmp condition { rule.argument, SCMP_CMP_MASKED_EQ, rule.mask, rule.value };
        if (seccomp_rule_add_array(filter, ActionFor(rule.error), rule.call, 1, &condition) != 0)
            return false;
    }
    for (const RefusedCall& refused : policy.refused) {
        if (seccomp_rule_add(filter, ActionFor(refused.error), refused.call, 0) != 0)
            return false;
    }
    return true;
}

} // namespace

const std::span<const CallByArgument> WithoutExecutableMemory = MemoryNeverExecutable;

void SystemCallFilter::Release::operator()(void* filter) const
{
    seccomp_release(filter);
}

SystemCallFilter::SystemCallFilter(const SystemCallPolicy& policy) : m_filter(seccomp_init(SCMP_ACT_KILL_PROCESS))
{
    if (m_filter && !AddRules(m_filter.get(), policy))
        m_filter.reset();
}

SystemCallFilter::~SystemCallFilter() = default;

bool SystemCallFilter::Load() const
{
    return m_filter && seccomp_load(m_filter.get()) == 0;
}

bool LoadSystemCallFilter(const SystemCallPolicy& policy)
{
    return SystemCallFilter(policy).Load();
}
