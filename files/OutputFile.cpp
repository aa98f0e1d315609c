#include "files/OutputFile.h"

#include "files/FileKeeper.h"
#include "files/WriteDecision.h"
#include "platform/Exceptions.h"
#include "platform/System.h"

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// What a replaced file keeps of its mode: the set-user-ID, set-group-ID and sticky bits are
// dropped, as the system drops the first two when anyone but root writes into such a file.
constexpr mode_t PermissionBits = 0777;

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
    const WriteDecision decision = DecideHowToWrite(fileName);
    switch (decision.how) {
    case HowToWrite::Refuse:
        throw CannotCreate(fileName);
    case HowToWrite::WriteInPlace:
        OpenInPlace();
        return;
    case HowToWrite::ReplaceWhole:
        m_file = MakeTemporaryBeside(decision.replaced, m_temporary);
        if (!m_file.IsOpen())
            throw CannotCreate(fileName);
        m_replaced = decision.replaced;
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

// The file is there, so it is opened without O_CREAT, which fs.protected_regular refuses for
// another's file in a folder with the sticky bit.
void OutputFile::OpenInPlace()
{
    m_file = System::Open(m_fileName, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (!m_file.IsOpen())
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
    if (!m_temporary.PutInPlace(m_replaced))
        throw CannotCreate(m_fileName);
}
