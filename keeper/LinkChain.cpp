#include "keeper/LinkChain.h"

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

std::filesystem::path FolderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

bool PathNamesFile(const std::filesystem::path& path, const struct stat& file)
{
    struct stat status {};
    return System::LinkStatus(path, status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}
