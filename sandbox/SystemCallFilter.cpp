/*
 * Turns a policy's lists into a libseccomp filter and hands it to the kernel. The constructor
 * starts from a filter that kills the process on an unlisted call, and AddRules then adds what the
 * lists let through or refuse. Building and loading are separate steps joined by m_filter: it is
 * null when a part of the building failed, and Load then returns false without calling the kernel.
 */
#include "sandbox/SystemCallFilter.h"

#include <cerrno>

#include <seccomp.h>
#include <sys/mman.h>

namespace {

// Argument 2 of both calls is the protection, of which only the PROT_EXEC bit (4) is compared.
// PROT_READ | PROT_WRITE is 3, masked 0, and passes; PROT_READ | PROT_EXEC is 5, masked 4, and
// gets EPERM.
constexpr CallByArgument MemoryNeverExecutable[] = {
    { SCMP_SYS(mmap), 2, PROT_EXEC, 0, 0 },
    { SCMP_SYS(mmap), 2, PROT_EXEC, PROT_EXEC, EPERM },
    { SCMP_SYS(mprotect), 2, PROT_EXEC, 0, 0 },
    { SCMP_SYS(mprotect), 2, PROT_EXEC, PROT_EXEC, EPERM },
};

// clone3 answers ENOSYS rather than EPERM because glibc then falls back to clone, whose flags a
// filter can read.
constexpr RefusedCall Planted[] = {
    { SCMP_SYS(open), EACCES }, { SCMP_SYS(creat), EACCES },
    { SCMP_SYS(socket), EPERM }, { SCMP_SYS(connect), EPERM }, { SCMP_SYS(bind), EPERM }, { SCMP_SYS(listen), EPERM },
    { SCMP_SYS(accept), EPERM }, { SCMP_SYS(accept4), EPERM },
    { SCMP_SYS(execve), EPERM }, { SCMP_SYS(execveat), EPERM }, { SCMP_SYS(fork), EPERM }, { SCMP_SYS(vfork), EPERM },
    { SCMP_SYS(clone3), ENOSYS }, { SCMP_SYS(memfd_create), EPERM },
    { SCMP_SYS(ptrace), EPERM }, { SCMP_SYS(process_vm_readv), EPERM }, { SCMP_SYS(process_vm_writev), EPERM },
    { SCMP_SYS(kill), EPERM }, { SCMP_SYS(tkill), EPERM }, { SCMP_SYS(tgkill), EPERM }, { SCMP_SYS(rt_sigqueueinfo), EPERM },
    { SCMP_SYS(rt_tgsigqueueinfo), EPERM }, { SCMP_SYS(pidfd_open), EPERM }, { SCMP_SYS(pidfd_send_signal), EPERM },
    { SCMP_SYS(unshare), EPERM }, { SCMP_SYS(setns), EPERM }, { SCMP_SYS(mount), EPERM }, { SCMP_SYS(umount2), EPERM },
    { SCMP_SYS(pivot_root), EPERM }, { SCMP_SYS(chroot), EPERM },
    { SCMP_SYS(ioctl), ENOTTY },
};

// An error of 0 means allow in either kind of list, so a refusal needs a nonzero one.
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
    for (const std::span<const int> allowed : policy.allowed) {
        for (int call : allowed) {
            if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) != 0)
                return false;
        }
    }
    for (const std::span<const CallByArgument> rules : policy.byArgument) {
        for (const CallByArgument& rule : rules) {
            const scmp_arg_cmp condition { rule.argument, SCMP_CMP_MASKED_EQ, rule.mask, rule.value };
            if (seccomp_rule_add_array(filter, ActionFor(rule.error), rule.call, 1, &condition) != 0)
                return false;
        }
    }
    for (const std::span<const RefusedCall> refusals : policy.refused) {
        for (const RefusedCall& refused : refusals) {
            if (seccomp_rule_add(filter, ActionFor(refused.error), refused.call, 0) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

const std::span<const CallByArgument> WithoutExecutableMemory = MemoryNeverExecutable;
const std::span<const RefusedCall> PlantedCodeRefusals = Planted;

void SystemCallFilter::Release::operator()(void* filter) const
{
    seccomp_release(filter);
}

SystemCallFilter::SystemCallFilter(const SystemCallPolicy& policy) : m_filter(seccomp_init(SCMP_ACT_KILL_PROCESS))
{
    // A filter missing some of its rules would kill on calls the policy names, so it is dropped
    // whole.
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
    // The kernel keeps its own copy, so releasing the temporary filter does not lift it.
    return SystemCallFilter(policy).Load();
}
