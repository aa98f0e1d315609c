#include "platform/OutputFile.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

OutputFile::OutputFile(const std::string& fileName)
{
    do {
        m_fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw Exception("Cannot create file " + fileName);
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void OutputFile::Write(const void* data, std::size_t count)
{
    auto bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t written = ::write(m_fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Exception("Stream write error");
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void OutputFile::Close()
{
    int fd = m_fd;
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0)
        throw Exception("Stream write error");
}
