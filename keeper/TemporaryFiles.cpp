#include "keeper/TemporaryFiles.h"

#include "keeper/LinkChain.h"
#include "platform/System.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr int MaxNameAttempts = 100;

// A temporary file's name: a dot, the file's name, the mark and six letters or digits, which
// mkostemp(3) picks from these. The mark is the program's own, so that the sweep never takes a
// file that someone else named like the file: a user's ".dax.png.backup", or rsync's
// ".dax.png.Ab12Cd" while it syncs into the folder.
constexpr std::string_view TemporaryMark = ".chartulo-";
constexpr std::string_view NameLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t RandomLetters = 6;
// So much of the file's name that the temporary name stays within the 255 bytes a name may have.
constexpr std::size_t MaxNamePart = 200;

// Hidden, and ending otherwise than the file does, so that a reader that lists the folder for
// "*.png" passes it over.
std::string TemporaryPrefix(const fs::path& replaced)
{
    return "." + replaced.filename().string().substr(0, MaxNamePart) + std::string(TemporaryMark);
}

bool IsTemporaryName(std::string_view name, std::string_view prefix)
{
    return name.size() == prefix.size() + RandomLetters && name.starts_with(prefix)
        && name.find_first_not_of(NameLetters, prefix.size()) == std::string_view::npos;
}

// Locks a temporary file that the writer has just made. A sweep (RemoveIfOrphaned) may have taken
// it before the lock: then the lock is refused while the sweep holds its own, or the name is gone
// afterwards, and the writer takes another name. Where the file system has no locks, the sweep
// cannot lock either and removes nothing, and the file is written unlocked.
bool ClaimMadeFile(const fs::path& path, int descriptor)
{
    if (System::Lock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    struct stat file {};
    return System::DescriptorStatus(descriptor, file) == 0 && PathNamesFile(path, file);
}

// A temporary file is an orphan when no writer holds its lock. The sweep's shared lock keeps a
// writer that made the file but has not yet locked it from claiming it while the sweep makes sure
// that the name still leads to the file it opened, and removes it.
void RemoveIfOrphaned(const fs::path& path)
{
    const FileDescriptor file = System::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (!file.IsOpen() || System::Lock(file.Get(), LOCK_SH | LOCK_NB) != 0
        || System::DescriptorStatus(file.Get(), status) != 0 || !S_ISREG(status.st_mode) || !PathNamesFile(path, status))
        return;
    System::Unlink(path);
}

} // namespace

TemporaryFile::~TemporaryFile()
{
    if (!path.empty())
        System::Unlink(path);
}

bool TemporaryFile::PutInPlace(const fs::path& replaced)
{
    if (System::Rename(path, replaced) != 0)
        return false;
    path.clear();
    lock.Close();
    return true;
}

// A file with a name from the start: an unnamed one (O_TMPFILE) would leave nothing behind when the
// writer is killed, but the confined program could not give it its name (linkat through
// /proc/self/fd, or with AT_EMPTY_PATH, which takes CAP_DAC_READ_SEARCH).
FileDescriptor MakeTemporaryBeside(const fs::path& replaced, TemporaryFile& temporary)
{
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        std::string name = (FolderOf(replaced) / TemporaryPrefix(replaced)).string() + "XXXXXX";
        FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
        // mkostemp makes the file for its owner alone; a new file gets 0666 less the umask, as
        // open(2) would make it.
        if (!file.IsOpen() || System::ChangeMode(file.Get(), 0666 & ~FileCreationMask()) != 0)
            break;
        if (!ClaimMadeFile(name, file.Get()))
            continue;
        temporary.path = name;
        temporary.lock = System::Duplicate(file.Get());
        if (!temporary.lock.IsOpen())
            break;
        return file;
    }
    return {};
}

mode_t FileCreationMask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void RemoveOrphanedTemporaries(const std::string& fileName)
{
    const std::optional<fs::path> end = EndOfLinks(fileName);
    if (!end)
        return;
    const std::string prefix = TemporaryPrefix(*end);
    std::error_code error;
    for (fs::directory_iterator entry(FolderOf(*end), error), last; !error && entry != last; entry.increment(error)) {
        if (IsTemporaryName(entry->path().filename().string(), prefix))
            RemoveIfOrphaned(entry->path());
    }
}
