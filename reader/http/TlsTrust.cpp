#include "reader/http/TlsTrust.h"

#include "reader/http/TlsError.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include <openssl/err.h>

namespace {

// What the environment names, or else OpenSSL's default.
std::string Setting(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value ? value : fallback;
}

// The names OpenSSL looks a certificate or a revocation list up by in a folder: the hash of the
// subject name and a number (OpenSSL's X509_LOOKUP_hash_dir).
bool IsLookedUp(const std::string& name)
{
    static const std::regex hashed("[0-9a-f]{8}\\.r?[0-9]+");
    return std::regex_match(name, hashed);
}

void ReadFolder(X509_STORE* store, const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (IsLookedUp(entry->path().filename().string()))
            X509_STORE_load_file(store, entry->path().c_str());
    }
}

} // namespace

TlsTrust::TlsTrust()
{
    // A context made and dropped: OpenSSL reads its configuration and loads its providers now.
    const SslContextPtr started(SSL_CTX_new(TLS_client_method()));
    m_store.reset(started ? X509_STORE_new() : nullptr);
    if (!m_store) {
        m_failure = TlsUnavailableError().what();
        return;
    }
    X509_STORE_load_file(m_store.get(), Setting(X509_get_default_cert_file_env(), X509_get_default_cert_file()).c_str());
    std::istringstream folders(Setting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()));
    for (std::string folder; std::getline(folders, folder, ':');)
        ReadFolder(m_store.get(), folder);
    ERR_clear_error();
}
