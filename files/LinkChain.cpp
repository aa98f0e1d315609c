#include "platform/LinkChain.h"

#include "platform/System.h"

#include <sys/stat.h>

namespace {

// As many links as the system follows in one path before it gives up (ELOOP).
constexpr int MaxLinks = 40;

}

std::optional<std::filesystem::path> EndOfLinks(std::filesystem::path path)
{
    for (int link = 0; link <= MaxLinks; ++link) {
        struct stat status {};
        if (System::LinkStatus(path, status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::optional<std::string> target = System::ReadLink(path);
        if (!target)
            return std::nullopt;
        // A relative link counts from the link's own folder; an absolute one replaces the path.
        path = path.parent_path() / *target;
    }
    return std::nullopt;
}
