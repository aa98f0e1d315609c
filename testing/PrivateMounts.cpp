/*
 * Runs a function in a child that has its own mount namespace, so that MountTmpfs and BindMount,
 * called from within that function, leave the machine's mounts alone. The namespace ends with its
 * last process and takes the mounts along.
 */
#include "testing/PrivateMounts.h"

#include "platform/FileDescriptor.h"
#include "platform/System.h"
#include "testing/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool WriteText(const std::string& path, const std::string& text)
{
    const FileDescriptor file = System::Open(path, O_WRONLY | O_CLOEXEC);
    return file.IsOpen() && System::WriteAll(file.Get(), System::Bytes(text));
}

bool EnterPrivateMounts()
{
    // Read before unshare, since in a new user namespace both ids read as the overflow id until
    // the maps are written. For user 1000 the map becomes "0 1000 1": root inside is 1000 outside,
    // for one id.
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    // Without privileges the kernel takes gid_map only once setgroups is denied, hence the order
    // of the writes.
    if (::unshare(CLONE_NEWNS) != 0) {
        // Not root: root of a user namespace of its own, standing for the test's user.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteText("/proc/self/setgroups", "deny")
            || !WriteText("/proc/self/uid_map", "0 " + std::to_string(user) + " 1")
            || !WriteText("/proc/self/gid_map", "0 " + std::to_string(group) + " 1"))
            return false;
    }
    // Nothing mounted from here on reaches the machine's mount points.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

std::optional<std::string> InPrivateMounts(const std::function<std::string()>& run)
{
    const ChildOutcome outcome
        = InChildProcess([] { return EnterPrivateMounts() ? "" : "no private mount namespace"; }, run);
    if (!outcome.setUp)
        return std::nullopt;
    return outcome.text;
}

void MountTmpfs(const std::string& folder, const std::string& options)
{
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        System::ThrowError("mount tmpfs");
}

void BindMount(const std::string& from, const std::string& to)
{
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        System::ThrowError("mount --bind");
}
