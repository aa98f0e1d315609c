// A test certificate authority and server certificates, made at run time with OpenSSL's API, so
// that nothing kept with the sources can expire. Keys are P-256, signatures SHA-256.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A server's certificate and its key, in PEM.
struct TestCredentials {
    std::string certificatePem;
    std::string keyPem;
};

// When a certificate is valid, counted from now.
struct TestValidity {
    std::chrono::hours notBefore { -1 };
    std::chrono::hours notAfter { 24 };
};

class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& name = "Chartulo Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // Its own certificate, for a trust store.
    std::string CertificatePem() const;
    // A server certificate for the names: host names, and IP addresses, which go in as such.
    TestCredentials Issue(const std::vector<std::string>& names, TestValidity validity = {}) const;
    // A server certificate for the names that signs itself, issued by no authority.
    static TestCredentials SelfSigned(const std::vector<std::string>& names);

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
};
