/*
 * Points OpenSSL's default trust locations at a temporary folder through the process's
 * environment, and puts the old values back on destruction. Stores that overlap must end in
 * reverse order, or an older setting returns too early.
 */
#include "testing/TestTrustStore.h"

#include <cstdlib>

namespace {

constexpr const char* FileVariable = "SSL_CERT_FILE";
constexpr const char* DirectoryVariable = "SSL_CERT_DIR";

// Keeps unset apart from set but empty, so that Restore can bring back either.
std::optional<std::string> Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TestTrustStore::TestTrustStore(const std::string& certificatesPem)
    : m_previousFile(Variable(FileVariable))
    , m_previousDirectory(Variable(DirectoryVariable))
{
    m_folder.Write("trusted.pem", certificatesPem);
    ::setenv(FileVariable, File().c_str(), 1);
    ::setenv(DirectoryVariable, m_folder.Path().c_str(), 1);
}

TestTrustStore::~TestTrustStore()
{
    // Runs before the members are destroyed, so the variables stop naming the folder before it is
    // removed.
    Restore(FileVariable, m_previousFile);
    Restore(DirectoryVariable, m_previousDirectory);
}

std::string TestTrustStore::File() const
{
    return m_folder.File("trusted.pem");
}
