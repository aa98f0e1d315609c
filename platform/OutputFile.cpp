#include "platform/OutputFile.h"

#include "platform/Exceptions.h"
#include "platform/System.h"

#include <fcntl.h>

OutputFile::OutputFile(const std::string& fileName)
    : m_file(System::Open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
{
    if (!m_file.IsOpen())
        throw Exception("Cannot create file " + fileName);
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
}
