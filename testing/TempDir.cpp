/*
 * Gives a test a folder of its own, removed with its contents at the end, and a change of working
 * directory that is undone at the end of its scope. Constructors and file access throw on failure;
 * the destructors ignore errors.
 */
#include "testing/TempDir.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "chartulo-test.XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream file(m_path / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out write errors that the stream's destructor would swallow.
    if (!file.flush())
        throw std::runtime_error("cannot write " + name);
}

std::string TempDir::Read(const std::string& name) const
{
    std::ifstream file(m_path / name, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + name);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder)
    : m_previous(std::filesystem::current_path())
{
    // This applies to the whole process, so other threads' relative paths change too.
    std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}
