// TLS failures as the user sees them: each names the server (the host as the address gives it,
// with ":" and the port unless that is 443) and OpenSSL's own reason.
#pragma once

#include "platform/Exceptions.h"

#include <string>

// Where a TLS connection was when it failed: making its handshake, or carrying the request and
// the answer after it.
enum class TlsPhase { Handshake, Connection };

// A failure of the phase, from OpenSSL's error queue: "TLS handshake with <server> failed:
// <reason>." or "TLS connection with <server> failed: <reason>.". The reason of a certificate
// that did not verify (the verify result is other than X509_V_OK) is "certificate verify failed
// (<why>)".
Exception TlsError(TlsPhase phase, const std::string& server, long verifyResult);
// OpenSSL could not make a context or a connection's objects: "TLS is not available: <reason>.".
Exception TlsUnavailableError();
