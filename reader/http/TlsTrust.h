// The certificates that TLS servers are verified against, read whole from the system's trust
// store when the process starts, with OpenSSL and its configuration: OpenSSL's default file and
// folder, or the ones that SSL_CERT_FILE and SSL_CERT_DIR name. OpenSSL itself reads a folder's
// certificates one at a time as verifications ask for them, which a process that may open no file
// once it reads from the network cannot do.
#pragma once

#include "reader/http/OpenSslPtr.h"

#include <string>

class TlsTrust {
public:
    // Starts OpenSSL and reads the trust store. What cannot be read of it is passed over, as
    // OpenSSL passes it over; when OpenSSL cannot start, the trust says why.
    TlsTrust();
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;

    // The certificates; null when OpenSSL could not start.
    X509_STORE* Store() const { return m_store.get(); }
    // "TLS is not available: <reason>." when OpenSSL could not start.
    const std::string& Failure() const { return m_failure; }

private:
    X509StorePtr m_store;
    std::string m_failure;
};
