// The scripted server's TLS side: what it presents, which protocols it speaks and how far it lets
// a handshake go; and, for each connection, how the handshake went.
#pragma once

#include "testing/ServedConnection.h"
#include "testing/TestCertificates.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

struct ScriptedTls {
    TestCredentials credentials;
    // Speaks only TLS 1.0 and 1.1, its security level lowered so that this OpenSSL allows them.
    bool oldProtocolsOnly { false };
    // Sends only this many bytes of its side of the handshake, then ends the connection as the
    // connection's reply says (closed, reset or stalled).
    std::optional<std::size_t> handshakeCut;
    // The orderly close sends TLS's close notice first; without it the server just closes.
    bool closeNotify { true };
    // Sends its answer outside TLS after the handshake, as plain bytes, as a broken server might.
    bool plainAnswer { false };
};

// How one connection's handshake went, as the server saw it.
struct TlsHandshakeRecord {
    bool completed { false };
    bool resumed { false }; // an abbreviated handshake, on a session the client offered
    std::string serverName; // what the client sent as SNI; empty when it sent none
};

// The server's TLS context made from the settings. Raises std::runtime_error when OpenSSL cannot
// make it (old protocols where this OpenSSL allows none).
class ScriptedTlsContext {
public:
    explicit ScriptedTlsContext(const ScriptedTls& settings);
    ~ScriptedTlsContext();
    ScriptedTlsContext(const ScriptedTlsContext&) = delete;
    ScriptedTlsContext& operator=(const ScriptedTlsContext&) = delete;

    // Makes the handshake on the socket, as far as the settings let it go, and records how it
    // went; the connection over it, or none when the handshake failed, was cut or the server stops.
    std::unique_ptr<ServedConnection> Accept(int socket, ServedConnection::Wait wait, TlsHandshakeRecord& record) const;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
