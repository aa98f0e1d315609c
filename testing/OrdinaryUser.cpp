/*
 * Gives up root in a forked child before the test's function runs there, so that the calling
 * process keeps its own user. From the setup steps an empty text means success; any other travels
 * back through InChildProcess as the reason.
 */
#include "testing/OrdinaryUser.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <grp.h>
#include <unistd.h>

namespace {

constexpr uid_t OrdinaryUser = 65534;
constexpr gid_t OrdinaryGroup = 65534;

std::string Failed(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The groups first, and the user last, as a process that is no longer root may change neither.
std::string BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return {};
    if (::setgroups(0, nullptr) != 0 || ::setgid(OrdinaryGroup) != 0 || ::setuid(OrdinaryUser) != 0)
        return Failed("cannot become user and group 65534");
    return {};
}

} // namespace

void GiveToOrdinaryUser(const std::filesystem::path& path)
{
    // lchown changes a symbolic link itself, not the file it points to.
    if (::geteuid() == 0 && ::lchown(path.c_str(), OrdinaryUser, OrdinaryGroup) != 0)
        throw std::system_error(errno, std::generic_category(), "lchown " + path.string());
}

ChildOutcome AsOrdinaryUser(const std::filesystem::path& folder, const std::function<std::string()>& run)
{
    return InChildProcess(
        [&] {
            std::string unavailable = BecomeOrdinaryUser();
            // Done after the change of user, so that the folder is reached with that user's rights
            // and not root's.
            if (unavailable.empty() && ::chdir(folder.c_str()) != 0)
                unavailable = Failed("user " + std::to_string(::geteuid()) + " cannot reach " + folder.string());
            return unavailable;
        },
        run);
}
