/*
 * Reads a text file line by line through a buffer of one chunk. ReadLine takes its bytes from
 * Peek, which calls Fill whenever the buffer is used up and returns -1 at the end of the file or
 * at a Ctrl-Z. Failed system calls are thrown as EInOutError, built from errno.
 */
#include "platform/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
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
        // An errno without a case of its own keeps its number as the code: 28 gives "I/O error
        // 28".
        return EInOutError(errnoValue, "I/O error " + std::to_string(errnoValue));
    }
}

TTextFile::TTextFile(const std::string& fileName)
{
    do {
        m_fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw InOutErrorFromErrno(errno);
    // A directory opens for reading here, but is no text file.
    struct stat status {};
    if (::fstat(m_fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(m_fd);
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        m_fd = -1;
        throw InOutErrorFromErrno(EISDIR);
    }
}

TTextFile::~TTextFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TTextFile::Fill()
{
    m_buffer.resize(ReadChunk);
    m_position = 0;
    ssize_t count;
    do {
        count = ::read(m_fd, m_buffer.data(), m_buffer.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        // Empty again, so that the next Peek tries another read instead of returning bytes that
        // were never filled in.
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
    // Without the cast, a byte of 0xFF could become -1 and pass for the end.
    return static_cast<unsigned char>(byte);
}

std::string TTextFile::ReadLine()
{
    std::string line;
    // Only CR ends a line; an LF with no CR before it stays in the text. At the end of the file
    // the result is an empty string, just as for an empty line.
    for (int byte = Peek(); byte >= 0 && byte != CR; byte = Peek()) {
        line.push_back(static_cast<char>(byte));
        ++m_position;
    }
    if (Peek() == CR) {
        ++m_position;
        // Peek refills if needed, so a CR and LF split between two chunks still count as one line
        // end.
        if (Peek() == LF)
            ++m_position;
    }
    return line;
}

void TTextFile::Close()
{
    int fd = m_fd;
    // Cleared before the close, so that the destructor does not close the number again if this
    // throws.
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0)
        throw InOutErrorFromErrno(errno);
}
