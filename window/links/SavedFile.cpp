/*
 * Sends a file's bytes to one of two writers, chosen once at construction: the running keeper's
 * descriptor or a local OutputFile.
 */
#include "window/links/SavedFile.h"

#include "platform/Exceptions.h"
#include "window/links/FileKeeper.h"

#include <span>
#include <utility>

SavedFile::SavedFile(const std::string& fileName) : m_fileName(fileName)
{
    if (FileKeeper* keeper = FileKeeper::Running(); keeper && keeper->Keeps(fileName)) {
        m_kept = keeper->BeginWriting(fileName);
        m_keeper = keeper;
    } else {
        m_local.emplace(fileName);
    }
}

SavedFile::~SavedFile()
{
    if (m_keeper)
        m_keeper->AbandonWriting(m_fileName);
}

void SavedFile::Write(const void* data, std::size_t count)
{
    if (m_local)
        m_local->Write(data, count);
    else
        WriteToFile(m_kept.Get(), std::span(static_cast<const std::byte*>(data), count));
}

void SavedFile::Close()
{
    if (m_local) {
        m_local->Close();
        return;
    }
    if (m_kept.Close() != 0)
        throw Exception("Stream write error");
    // m_keeper is cleared before FinishWriting runs, so the destructor abandons nothing even if
    // that call raises; a failed close above leaves it set.
    std::exchange(m_keeper, nullptr)->FinishWriting(m_fileName);
}
