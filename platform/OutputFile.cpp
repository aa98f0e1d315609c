#include "platform/OutputFile.h"

#include "platform/Exceptions.h"
#include "platform/LinkChain.h"
#include "platform/System.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// What a replaced file keeps of its mode: the set-user-ID, set-group-ID and sticky bits are
// dropped, as the system drops the first two when anyone but root writes into such a file.
constexpr mode_t PermissionBits = 0777;
constexpr int MaxNameAttempts = 100;

// Whether the path names the file itself. Links that the system resolves on its own, such as
// those of /proc/self/fd, name no path that could be replaced.
bool SameFile(const std::optional<std::filesystem::path>& path, const struct stat& file)
{
    struct stat status {};
    return path && System::LinkStatus(*path, status) == 0 && status.st_dev == file.st_dev
        && status.st_ino == file.st_ino;
}

// A name beside the replaced file, hidden and ending otherwise than the file does, so that a
// reader that lists the folder for "*.png" passes it over; random, so that two writers never
// meet on it.
std::string TemporaryName(const std::filesystem::path& replaced)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> letter(0, sizeof Letters - 2);
    // Short enough that the name stays within the 255 bytes a file name may have.
    std::string name = "." + replaced.filename().string().substr(0, 200) + ".";
    for (int i = 0; i < 6; ++i)
        name += Letters[letter(random)];
    return (replaced.parent_path() / name).string();
}

Exception CannotCreate(const std::string& fileName)
{
    return Exception("Cannot create file " + fileName);
}

} // namespace

OutputFile::OutputFile(const std::string& fileName) : m_fileName(fileName)
{
    struct stat existing {};
    const bool exists = System::Status(fileName, existing) == 0;
    if (!exists && errno != ENOENT)
        throw CannotCreate(fileName);
    // What cannot be replaced is written in place: a device, a pipe, a socket, a file reached
    // through a link that the system resolves on its own, and a folder, which then fails, as it
    // cannot be opened for writing.
    const std::optional<std::filesystem::path> replaced = EndOfLinks(fileName);
    if (exists && (!S_ISREG(existing.st_mode) || !SameFile(replaced, existing))) {
        OpenInPlace();
        return;
    }
    // A file the writer may not write stays as it is, as it did when it was written in place.
    if (!replaced || (exists && !System::CanWrite(fileName)))
        throw CannotCreate(fileName);
    CreateBeside(replaced->string());
    if (exists) {
        // Giving the file away fails unless the writer is root; it then stays the writer's, as a
        // new file would.
        System::ChangeOwner(m_file.Get(), existing.st_uid, existing.st_gid);
        if (System::ChangeMode(m_file.Get(), existing.st_mode & PermissionBits) != 0)
            throw CannotCreate(fileName);
    }
}

OutputFile::Temporary::~Temporary()
{
    if (!path.empty())
        System::Unlink(path);
}

void OutputFile::OpenInPlace()
{
    m_file = System::Open(m_fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (!m_file.IsOpen())
        throw CannotCreate(m_fileName);
}

void OutputFile::CreateBeside(const std::string& replaced)
{
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        std::string temporary = TemporaryName(replaced);
        m_file = System::Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_file.IsOpen()) {
            m_replaced = replaced;
            m_temporary.path = std::move(temporary);
            return;
        }
        if (errno != EEXIST)
            break;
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
    if (m_temporary.path.empty())
        return;
    // No fdatasync before the rename: ext4 writes a file replaced by a rename out before the
    // rename itself, and a flush would cost each step of the rotation about a millisecond, every
    // five seconds, for files written again within fifteen.
    // The file as the user named it could not take the new content: it is not created.
    if (System::Rename(m_temporary.path, m_replaced) != 0)
        throw CannotCreate(m_fileName);
    m_temporary.path.clear();
}
