// The TLS side of one HTTP client: OpenSSL's client context, which verifies every server against
// the trust store read beforehand (TlsTrust.h) and speaks TLS 1.2 or newer at OpenSSL's default
// security level; and the session of the server it last talked to, offered again on the next
// connection to that server so that the handshake is an abbreviated one. There is no way to turn
// verification off.
#pragma once

#include "reader/http/OpenSslPtr.h"

#include <string>

class TlsTrust;

class TlsClient {
public:
    // Raises "TLS is not available: ..." when OpenSSL could not start or cannot make the context.
    explicit TlsClient(const TlsTrust& trust);
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    SSL_CTX* Context() const { return m_context.get(); }
    // The session kept from the last connection to the server ("host:port"), or none.
    SSL_SESSION* SessionFor(const std::string& server) const;
    // Ends a connection made in the context with TLS's close notice, without waiting for the
    // server's, and keeps its session for the next connection to the server, in place of the one
    // kept before, when OpenSSL can resume it. Not for a connection on which a call failed: OpenSSL's
    // shutdown must not follow a fatal error.
    void EndKeepingSession(const std::string& server, SSL* connection);

private:
    SslContextPtr m_context;
    std::string m_sessionServer;
    SslSessionPtr m_session;
};
