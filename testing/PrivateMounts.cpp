#include "testing/PrivateMounts.h"

#include "platform/FileDescriptor.h"
#include "platform/System.h"

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's exit status when the machine refuses the namespaces.
constexpr int Unavailable = 77;

bool WriteText(const std::string& path, const std::string& text)
{
    const FileDescriptor file = System::Open(path, O_WRONLY | O_CLOEXEC);
    return file.IsOpen() && System::WriteAll(file.Get(), System::Bytes(text));
}

bool EnterPrivateMounts()
{
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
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
    auto [readEnd, writeEnd] = System::Pipe(O_CLOEXEC);
    if (!readEnd.IsOpen())
        System::ThrowError("pipe2");
    const pid_t child = ::fork();
    if (child < 0)
        System::ThrowError("fork");
    if (child == 0) {
        if (!EnterPrivateMounts())
            ::_exit(Unavailable);
        std::string outcome;
        try {
            outcome = run();
        } catch (const std::exception& error) {
            outcome = std::string("exception: ") + error.what();
        }
        ::_exit(System::WriteAll(writeEnd.Get(), System::Bytes(outcome)) ? 0 : 1);
    }
    writeEnd.Close();
    std::string outcome;
    std::byte piece[4096];
    for (ssize_t received; (received = System::ReadSome(readEnd.Get(), piece)) > 0;)
        outcome.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(received));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            System::ThrowError("waitpid");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == Unavailable)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child process failed with status " + std::to_string(status);
    return outcome;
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
