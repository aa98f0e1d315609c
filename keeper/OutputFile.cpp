#include "keeper/OutputFile.h"

#include "keeper/WriteDecision.h"
#include "platform/Exceptions.h"
#include "platform/System.h"
#include "platform/TerminationRequest.h"

#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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
        struct stat made {};
        if (System::DescriptorStatus(m_file.Get(), made) != 0)
            throw CannotCreate(fileName);
        m_mode = made.st_mode & PermissionBits;
        if (decision.previous) {
            // Giving the file away fails unless the writer is root; it then stays the writer's,
            // as a new file would.
            System::ChangeOwner(m_file.Get(), decision.previous->st_uid, decision.previous->st_gid);
            m_mode = decision.previous->st_mode & PermissionBits;
            if (System::ChangeMode(m_file.Get(), m_mode) != 0)
                throw CannotCreate(fileName);
        }
        return;
    }
}

// The file is there, so it is opened without O_CREAT, which fs.protected_regular refuses for
// another's file in a folder with the sticky bit. A pipe with no reader fails at once instead of
// waiting for one for ever, and a device does not wait either; the writes wait for them.
void OutputFile::OpenInPlace()
{
    m_file = System::Open(m_fileName, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (!m_file.IsOpen())
        throw CannotCreate(m_fileName);
}

void OutputFile::Write(const void* data, std::size_t count)
{
    WriteToFile(m_file.Get(), std::span(static_cast<const std::byte*>(data), count));
}

void OutputFile::Close()
{
    // Whoever else holds the descriptor may have changed the mode; the file takes its place with
    // its own.
    if (!m_temporary.path.empty() && System::ChangeMode(m_file.Get(), m_mode) != 0)
        throw CannotCreate(m_fileName);
    if (m_file.Close() != 0)
        throw Exception("Stream write error");
    if (m_temporary.path.empty())
        return;
    // No fdatasync before the rename: ext4 writes a file replaced by a rename out before the
    // rename itself, and a flush would cost each step of the rotation about a millisecond, every
    // five seconds, for files written again within fifteen.
    // The file as the user named it could not take the new content: it is not created.
    if (!m_temporary.PutInPlace(m_replaced))
        throw CannotCreate(m_fileName);
}

void WriteToFile(int descriptor, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written == 0 || (errno != EAGAIN && errno != EINTR))
            throw Exception("Stream write error");
        pollfd watched[2] = { { descriptor, POLLOUT, 0 }, { TerminationRequestDescriptor(), POLLIN, 0 } };
        if (System::Poll(watched, std::nullopt) < 0)
            throw Exception("Stream write error");
        if (watched[1].revents & POLLIN)
            throw EAbort();
    }
}
