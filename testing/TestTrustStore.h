// The trust store of the chart readers started while it lives, and of the TLS clients made: only
// the given authorities, through OpenSSL's SSL_CERT_FILE (a file of their certificates) and
// SSL_CERT_DIR (an empty folder), as a user points the program at a store of their own. The
// previous settings come back when it goes. A reader reads the store as it starts: the readers
// started while it lives read it.
#pragma once

#include "testing/TempDir.h"

#include <optional>
#include <string>

class TestTrustStore {
public:
    explicit TestTrustStore(const std::string& certificatesPem);
    ~TestTrustStore();
    TestTrustStore(const TestTrustStore&) = delete;
    TestTrustStore& operator=(const TestTrustStore&) = delete;

    // The file of the trusted certificates.
    std::string File() const;

private:
    TempDir m_folder;
    std::optional<std::string> m_previousFile;
    std::optional<std::string> m_previousDirectory;
};
