#include "platform/OutputFile.h"

#include "platform/Exceptions.h"
#include "platform/FileKeeper.h"
#include "platform/LinkChain.h"
#include "platform/System.h"

#include <cerrno>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What a replaced file keeps of its mode: the set-user-ID, set-group-ID and sticky bits are
// dropped, as the system drops the first two when anyone but root writes into such a file.
constexpr mode_t PermissionBits = 0777;
constexpr int MaxNameAttempts = 100;

// A temporary file's name: a dot, the file's name, the mark and six of these letters. The mark is
// the program's own, so that the sweep never takes a file that someone else named like the file:
// a user's ".dax.png.backup", or rsync's ".dax.png.Ab12Cd" while it syncs into the folder.
constexpr std::string_view TemporaryMark = ".chartulo-";
constexpr std::string_view NameLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t RandomLetters = 6;
// So much of the file's name that the temporary name stays within the 255 bytes a name may have.
constexpr std::size_t MaxNamePart = 200;

enum class Way { ReplaceWhole, WriteInPlace, Refuse };

struct Decision {
    Way way;
    fs::path replaced {}; // where the temporary file goes, when the file is replaced whole
    std::optional<struct stat> previous {}; // the file it replaces, when there is one
};

fs::path FolderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Whether the path, not followed, names the file.
bool Names(const fs::path& path, const struct stat& file)
{
    struct stat status {};
    return System::LinkStatus(path, status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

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

// How the file is written, from what the system tells of it before anything is opened.
Decision Decide(const std::string& fileName)
{
    struct stat file {};
    const bool exists = System::Status(fileName, file) == 0;
    if (!exists && errno != ENOENT)
        return { Way::Refuse };
    const std::optional<fs::path> end = EndOfLinks(fileName);
    if (!exists)
        return end ? Decision { Way::ReplaceWhole, *end } : Decision { Way::Refuse };
    // Links that the system resolves on its own, such as those of /proc/self/fd, name no path
    // that a rename could replace. A folder is "written in place" too, and fails, as it cannot be
    // opened for writing.
    if (!S_ISREG(file.st_mode) || !end || !Names(*end, file))
        return { Way::WriteInPlace };
    if (!System::CanWrite(fileName))
        return { Way::Refuse };
    if (!FolderLetsReplace(*end, file))
        return { Way::WriteInPlace };
    return { Way::ReplaceWhole, *end, file };
}

// Hidden, and ending otherwise than the file does, so that a reader that lists the folder for
// "*.png" passes it over.
std::string TemporaryPrefix(const fs::path& replaced)
{
    return "." + replaced.filename().string().substr(0, MaxNamePart) + std::string(TemporaryMark);
}

// Random, so that two writers never meet on a name.
fs::path TemporaryName(const fs::path& replaced)
{
    thread_local std::mt19937 random { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> letter(0, NameLetters.size() - 1);
    std::string name = TemporaryPrefix(replaced);
    for (std::size_t i = 0; i < RandomLetters; ++i)
        name += NameLetters[letter(random)];
    return FolderOf(replaced) / name;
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
    return System::DescriptorStatus(descriptor, file) == 0 && Names(path, file);
}

// A temporary file is an orphan when no writer holds its lock. The sweep's shared lock keeps a
// writer that made the file but has not yet locked it from claiming it while the sweep makes sure
// that the name still leads to the file it opened, and removes it.
void RemoveIfOrphaned(const fs::path& path)
{
    const FileDescriptor file = System::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (!file.IsOpen() || System::Lock(file.Get(), LOCK_SH | LOCK_NB) != 0
        || System::DescriptorStatus(file.Get(), status) != 0 || !S_ISREG(status.st_mode) || !Names(path, status))
        return;
    System::Unlink(path);
}

Exception CannotCreate(const std::string& fileName)
{
    return Exception("Cannot create file " + fileName);
}

} // namespace

OutputFile::OutputFile(const std::string& fileName) : m_fileName(fileName)
{
    if (FileKeeper* keeper = FileKeeper::Running(); keeper && keeper->Keeps(fileName)) {
        m_file = keeper->BeginWriting(fileName);
        m_kept.keeper = keeper;
        return;
    }
    const Decision decision = Decide(fileName);
    switch (decision.way) {
    case Way::Refuse:
        throw CannotCreate(fileName);
    case Way::WriteInPlace:
        OpenInPlace();
        return;
    case Way::ReplaceWhole:
        CreateBeside(decision.replaced);
        if (decision.previous) {
            // Giving the file away fails unless the writer is root; it then stays the writer's,
            // as a new file would.
            System::ChangeOwner(m_file.Get(), decision.previous->st_uid, decision.previous->st_gid);
            if (System::ChangeMode(m_file.Get(), decision.previous->st_mode & PermissionBits) != 0)
                throw CannotCreate(fileName);
        }
        return;
    }
}

OutputFile::KeptWrite::~KeptWrite()
{
    if (keeper)
        keeper->AbandonWriting(fileName);
}

OutputFile::Temporary::~Temporary()
{
    if (!path.empty())
        System::Unlink(path);
}

// The file is there, so it is opened without O_CREAT, which fs.protected_regular refuses for
// another's file in a folder with the sticky bit.
void OutputFile::OpenInPlace()
{
    m_file = System::Open(m_fileName, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (!m_file.IsOpen())
        throw CannotCreate(m_fileName);
}

// A file with a name from the start: an unnamed one (O_TMPFILE) would leave nothing behind when the
// writer is killed, but the confined program could not give it its name (linkat through
// /proc/self/fd, or with AT_EMPTY_PATH, which takes CAP_DAC_READ_SEARCH).
void OutputFile::CreateBeside(const fs::path& replaced)
{
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const fs::path temporary = TemporaryName(replaced);
        FileDescriptor file = System::Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (!file.IsOpen() && errno != EEXIST)
            break;
        if (!file.IsOpen() || !ClaimMadeFile(temporary, file.Get()))
            continue;
        m_temporary.path = temporary;
        m_temporary.lock = System::Duplicate(file.Get());
        if (!m_temporary.lock.IsOpen())
            break;
        m_file = std::move(file);
        m_replaced = replaced;
        return;
    }
    throw CannotCreate(m_fileName);
}

void OutputFile::Write(const void* data, std::size_t count)
{
    if (!System::WriteAll(m_file.Get(), std::span(static_cast<const std::byte*>(data), count)))
        throw Exception("Stream write error");
}

void OutputFile::Close()
{
    if (m_file.Close() != 0)
        throw Exception("Stream write error");
    if (FileKeeper* keeper = std::exchange(m_kept.keeper, nullptr)) {
        keeper->FinishWriting(m_fileName);
        return;
    }
    if (m_temporary.path.empty())
        return;
    // No fdatasync before the rename: ext4 writes a file replaced by a rename out before the
    // rename itself, and a flush would cost each step of the rotation about a millisecond, every
    // five seconds, for files written again within fifteen.
    // The file as the user named it could not take the new content: it is not created.
    if (System::Rename(m_temporary.path, m_replaced) != 0)
        throw CannotCreate(m_fileName);
    m_temporary.path.clear();
    m_temporary.lock.Close();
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
