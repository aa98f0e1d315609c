#include "keeper/WriteDecision.h"

#include "keeper/LinkChain.h"
#include "platform/System.h"

#include <cerrno>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether the writer may make a file in the folder and rename it over this one. In a folder with
// the sticky bit only the file's owner, the folder's owner and root may (sticky(7)).
bool FolderLetsReplace(const fs::path& replaced, const struct stat& file)
{
    const fs::path folder = FolderOf(replaced);
    struct stat status {};
    if (System::Status(folder, status) != 0 || !System::CanWrite(folder))
        return false;
    const uid_t writer = ::geteuid();
    return (status.st_mode & S_ISVTX) == 0 || writer == 0 || writer == file.st_uid || writer == status.st_uid;
}

} // namespace

WriteDecision DecideHowToWrite(const std::string& fileName)
{
    struct stat file {};
    const bool exists = System::Status(fileName, file) == 0;
    if (!exists && errno != ENOENT)
        return { HowToWrite::Refuse };
    const std::optional<fs::path> end = EndOfLinks(fileName);
    if (!exists)
        return end ? WriteDecision { HowToWrite::ReplaceWhole, *end } : WriteDecision { HowToWrite::Refuse };
    // Links that the system resolves on its own, such as those of /proc/self/fd, name no path
    // that a rename could replace. A folder is "written in place" too, and fails, as it cannot be
    // opened for writing.
    if (!S_ISREG(file.st_mode) || !end || !PathNamesFile(*end, file))
        return { HowToWrite::WriteInPlace };
    if (!System::CanWrite(fileName))
        return { HowToWrite::Refuse };
    if (!FolderLetsReplace(*end, file))
        return { HowToWrite::WriteInPlace };
    return { HowToWrite::ReplaceWhole, *end, file };
}
