// TLS failures as the user sees them: each names the server (the host as the address gives it,
// with ":" and the port unless that is 443) and OpenSSL's own reason.
#pragma once

#include "platform/Exceptions.h"

#include <string>

// A handshake that failed, from OpenSSL's error queue. A certificate that did not verify (the
// verify result is other than X509_V_OK) reads "TLS handshake with <server> failed: certificate
// verify failed (<why>)."; any other failure "TLS handshake with <server> failed: <reason>.".
Exception TlsHandshakeError(const std::string& server, long verifyResult);
// A TLS failure on an established connection: "TLS connection with <server> failed: <reason>.".
Exception TlsConnectionError(const std::string& server);
// No TLS context could be made: "TLS is not available: <reason>.".
Exception TlsUnavailableError();
