/*
 * Turns OpenSSL's queued errors and certificate results into exceptions, which are returned for
 * the caller to throw.
 */
#include "platform/http/TlsError.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace {

// The reason of the first error in OpenSSL's queue, which is the cause; later ones follow from it.
std::string Reason()
{
    // Peeking leaves the error in the queue; TlsConnection::Run clears the queue before each call
    // it makes.
    const unsigned long error = ERR_peek_error();
    if (error == 0)
        return "unknown error";
    if (const char* reason = ERR_reason_error_string(error))
        return reason;
    // OpenSSL has no reason text for some codes; the code is then formatted instead, cut to fit
    // the buffer.
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

} // namespace

Exception TlsHandshakeError(const std::string& server, long verifyResult)
{
    if (verifyResult != X509_V_OK)
        return Exception("TLS handshake with " + server + " failed: certificate verify failed ("
            + X509_verify_cert_error_string(verifyResult) + ").");
    return Exception("TLS handshake with " + server + " failed: " + Reason() + ".");
}

Exception TlsConnectionError(const std::string& server)
{
    return Exception("TLS connection with " + server + " failed: " + Reason() + ".");
}

Exception TlsUnavailableError()
{
    return Exception("TLS is not available: " + Reason() + ".");
}
