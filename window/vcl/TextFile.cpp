/*
 * Reads a file through a small buffer and cuts it into lines. ReadLine looks at one byte at a time
 * with Peek and takes it by advancing m_position; Peek calls Fill when the buffer is used up. Once
 * m_atEnd is set, nothing more is read. System errors become EInOutError through one mapping.
 */
#include "window/vcl/TextFile.h"

#include "platform/System.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr char CarriageReturn = 13;
constexpr char LineFeed = 10;
constexpr char CtrlZ = 26;
constexpr std::size_t ReadChunk = 4096;

}

EInOutError InOutErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return EInOutError(2, "File not found");
    case ENOTDIR:
    case ENAMETOOLONG:
        return EInOutError(3, "Invalid filename");
    case EMFILE:
    case ENFILE:
        return EInOutError(4, "Too many open files");
    case EACCES:
    case EPERM:
    case EISDIR:
        return EInOutError(5, "File access denied");
    default:
        return EInOutError(errnoValue, "I/O error " + std::to_string(errnoValue));
    }
}

TTextFile::TTextFile(const std::string& fileName) : m_file(System::Open(fileName, O_RDONLY | O_CLOEXEC))
{
    if (!m_file.IsOpen())
        throw InOutErrorFromErrno(errno);
    // A directory opens for reading here, but is no text file.
    struct stat status {};
    if (::fstat(m_file.Get(), &status) == 0 && S_ISDIR(status.st_mode))
        throw InOutErrorFromErrno(EISDIR);
}

void TTextFile::Fill()
{
    m_buffer.resize(ReadChunk);
    m_position = 0;
    const ssize_t count = System::ReadSome(m_file.Get(), std::as_writable_bytes(std::span(m_buffer)));
    if (count < 0) {
        // Buffer and position are both empty again, so a later Peek tries to read anew instead of
        // returning stale bytes.
        m_buffer.clear();
        throw InOutErrorFromErrno(errno);
    }
    m_buffer.resize(static_cast<std::size_t>(count));
    m_atEnd = count == 0;
}

int TTextFile::Peek()
{
    if (m_atEnd)
        return -1;
    if (m_position == m_buffer.size())
        Fill();
    if (m_atEnd)
        return -1;
    char byte = m_buffer[m_position];
    // Nothing at or after a Ctrl-Z is ever read.
    if (byte == CtrlZ) {
        m_atEnd = true;
        return -1;
    }
    // Without the unsigned cast a byte of 255 could come out as -1 and pass for the end.
    return static_cast<unsigned char>(byte);
}

std::string TTextFile::ReadLine()
{
    std::string line;
    for (int byte = Peek(); byte >= 0 && byte != CarriageReturn; byte = Peek()) {
        line.push_back(static_cast<char>(byte));
        ++m_position;
    }
    // The loop stopped at a CR or at the end. The second Peek may refill, so a CR LF split between
    // two chunks still counts as one line end.
    if (Peek() == CarriageReturn) {
        ++m_position;
        if (Peek() == LineFeed)
            ++m_position;
    }
    return line;
}

void TTextFile::Close()
{
    if (const int error = m_file.Close(); error != 0)
        throw InOutErrorFromErrno(error);
}
