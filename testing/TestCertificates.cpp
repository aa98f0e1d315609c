/*
 * Builds certificates in memory with OpenSSL and hands them out as PEM text. NewCertificate fills
 * in serial, validity, subject and key; the caller then adds the issuer name and the extensions,
 * and X509_sign comes last because the signature covers all of these. The authority keeps its key
 * and certificate for its lifetime and Issue signs with them, while SelfSigned takes the same path
 * with the new key as signer. OpenSSL results that signal failure by null or 0 go through Checked,
 * which throws.
 */
#include "testing/TestCertificates.h"

#include "reader/http/OpenSslPtr.h"

#include <atomic>
#include <stdexcept>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

// Takes the oldest entry off this thread's OpenSSL error queue and puts its text in the exception.
[[noreturn]] void Fail(const char* what)
{
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw std::runtime_error(std::string("test certificate: ") + what + ": " + reason);
}

// Null and 0 both count as failure, so this serves calls that return a pointer, a 1 or, like
// X509_sign, a size. The result comes back unowned: a pointer still needs an owner at the call.
template <typename Result>
Result Checked(Result result, const char* what)
{
    if (!result)
        Fail(what);
    return result;
}

KeyPtr NewKey()
{
    return KeyPtr(Checked(EVP_EC_gen("P-256"), "EVP_EC_gen"));
}

bool IsIpAddress(const std::string& name)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two kinds; only whether parsing
    // succeeds matters.
    unsigned char address[16];
    return ::inet_pton(AF_INET, name.c_str(), address) == 1 || ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// The value is in OpenSSL's configuration syntax. A null issuer means the certificate is its own.
// "hash" is computed from the certificate's public key, so the key must be set before this is
// called.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = Checked(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()), "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so the extension is freed here either way, before Checked can
    // throw.
    X509_EXTENSION_free(extension);
    Checked(added, "X509_add_ext");
}

// A certificate for the key, named commonName, with its validity; signed afterwards.
X509Ptr NewCertificate(EVP_PKEY* key, const std::string& commonName, TestValidity validity)
{
    // Shared by all authorities in the process and atomic, so no two certificates made in one run
    // get the same serial, even across threads.
    static std::atomic<std::uint64_t> serial { 1 };
    X509Ptr certificate(Checked(X509_new(), "X509_new"));
    X509* made = certificate.get();
    Checked(X509_set_version(made, X509_VERSION_3), "version");
    Checked(ASN1_INTEGER_set_uint64(X509_get_serialNumber(made), serial++), "serial");
    // X509_gmtime_adj counts in seconds from now: -1 hour becomes -3600, 24 hours become 86400.
    const auto seconds = [](std::chrono::hours offset) { return std::chrono::seconds(offset).count(); };
    Checked(X509_gmtime_adj(X509_getm_notBefore(made), seconds(validity.notBefore)), "notBefore");
    Checked(X509_gmtime_adj(X509_getm_notAfter(made), seconds(validity.notAfter)), "notAfter");
    Checked(X509_NAME_add_entry_by_txt(X509_get_subject_name(made), "CN", MBSTRING_UTF8,
                reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0), "subject");
    Checked(X509_set_pubkey(made, key), "X509_set_pubkey");
    return certificate;
}

// Signs a server certificate for the names, as issued by the issuer (itself when that is none).
void FinishServerCertificate(X509* certificate, const std::vector<std::string>& names, X509* issuer, EVP_PKEY* issuerKey)
{
    Checked(X509_set_issuer_name(certificate, X509_get_subject_name(issuer ? issuer : certificate)), "issuer");
    std::string alternativeNames;
    for (const std::string& name : names)
        alternativeNames += (alternativeNames.empty() ? "" : ",") + std::string(IsIpAddress(name) ? "IP:" : "DNS:") + name;
    AddExtension(certificate, issuer, NID_subject_alt_name, alternativeNames);
    AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
    AddExtension(certificate, issuer, NID_subject_key_identifier, "hash");
    // "keyid:always" copies the issuer's subject key identifier and fails if it has none, so the
    // authority's constructor must add one.
    if (issuer)
        AddExtension(certificate, issuer, NID_authority_key_identifier, "keyid:always");
    Checked(X509_sign(certificate, issuerKey, EVP_sha256()), "X509_sign");
}

template <typename Write>
std::string Pem(Write write)
{
    BioPtr memory(Checked(BIO_new(BIO_s_mem()), "BIO_new"));
    Checked(write(memory.get()), "PEM");
    char* data = nullptr;
    // The data belongs to the BIO and has no terminating zero, so it is copied by size before the
    // BIO goes.
    const long size = BIO_get_mem_data(memory.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

TestCredentials Credentials(X509* certificate, EVP_PKEY* key)
{
    // With no cipher given, the key is written unencrypted.
    return { Pem([&](BIO* out) { return PEM_write_bio_X509(out, certificate); }),
        Pem([&](BIO* out) { return PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr); }) };
}

} // namespace

struct TestCertificateAuthority::Keys {
    KeyPtr key;
    X509Ptr certificate;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& name) : m_keys(std::make_unique<Keys>())
{
    m_keys->key = NewKey();
    m_keys->certificate = NewCertificate(m_keys->key.get(), name, { std::chrono::hours(-1), std::chrono::hours(24 * 7) });
    X509* certificate = m_keys->certificate.get();
    Checked(X509_set_issuer_name(certificate, X509_get_subject_name(certificate)), "issuer");
    AddExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    Checked(X509_sign(certificate, m_keys->key.get(), EVP_sha256()), "X509_sign");
}

// Defined here, where Keys is complete, as the unique_ptr needs to delete it.
TestCertificateAuthority::~TestCertificateAuthority() = default;

std::string TestCertificateAuthority::CertificatePem() const
{
    return Pem([&](BIO* out) { return PEM_write_bio_X509(out, m_keys->certificate.get()); });
}

TestCredentials TestCertificateAuthority::Issue(const std::vector<std::string>& names, TestValidity validity) const
{
    KeyPtr key = NewKey();
    // The first name doubles as the common name, so names must not be empty.
    X509Ptr certificate = NewCertificate(key.get(), names.front(), validity);
    FinishServerCertificate(certificate.get(), names, m_keys->certificate.get(), m_keys->key.get());
    return Credentials(certificate.get(), key.get());
}

TestCredentials TestCertificateAuthority::SelfSigned(const std::vector<std::string>& names)
{
    KeyPtr key = NewKey();
    X509Ptr certificate = NewCertificate(key.get(), names.front(), {});
    FinishServerCertificate(certificate.get(), names, nullptr, key.get());
    return Credentials(certificate.get(), key.get());
}
