/*
 * Appends bytes to a vector and saves them through OutputFile, whose Close puts the finished file
 * in place.
 */
#include "MemoryStream.h"

#include "OutputFile.h"

void TMemoryStream::Write(const void* data, std::size_t count)
{
    auto bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    OutputFile file(fileName);
    file.Write(m_bytes.data(), m_bytes.size());
    file.Close();
}
