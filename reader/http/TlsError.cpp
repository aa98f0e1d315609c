#include "reader/http/TlsError.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace {

// The reason of the first error in OpenSSL's queue, which is the cause; later ones follow from it.
std::string Reason()
{
    const unsigned long error = ERR_peek_error();
    if (error == 0)
        return "unknown error";
    if (const char* reason = ERR_reason_error_string(error))
        return reason;
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

} // namespace

Exception TlsError(TlsPhase phase, const std::string& server, long verifyResult)
{
    const std::string what = phase == TlsPhase::Handshake ? "TLS handshake with " : "TLS connection with ";
    const std::string reason = verifyResult == X509_V_OK
        ? Reason()
        : std::string("certificate verify failed (") + X509_verify_cert_error_string(verifyResult) + ")";
    return Exception(what + server + " failed: " + reason + ".");
}

Exception TlsUnavailableError()
{
    return Exception("TLS is not available: " + Reason() + ".");
}
