// TLS over a connected socket, for an https address: the server verified by the client's TLS
// context (TlsClient.h), its name checked against its certificate. Every wait (handshake, read,
// write) watches the termination pipe as the plain socket's do, and ends with EAbort when the
// program is asked to terminate.
#pragma once

#include "net/Connection.h"
#include "net/Socket.h"
#include "reader/http/OpenSslPtr.h"
#include "reader/http/SocketBio.h"
#include "reader/http/TlsError.h"

#include <string>

struct HttpAddress;
class TlsClient;

class TlsConnection final : public Connection {
public:
    // Makes the handshake with the address's server over the socket, offering the session the
    // client kept for that server. A host name is sent as SNI and checked against the
    // certificate's names, an IP address against its addresses. Raises a TLS failure
    // (TlsError.h) when OpenSSL cannot make the connection, the server cannot be verified or the
    // handshake fails, and a socket error when the connection does.
    TlsConnection(TlsClient& client, Socket socket, const HttpAddress& address);
    // Unless a call failed, ends the connection with TLS's close notice and hands the session to
    // the client for its next connection to this server.
    ~TlsConnection() override;
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    void SendAll(std::string_view bytes) override;
    // The server's end of the connection, with or without TLS's close notice, is the end of what
    // it sends, as a plain socket's close is.
    std::size_t ReceiveSome(std::span<std::uint8_t> buffer) override;
    std::optional<std::size_t> ReceiveSomeWithin(std::span<std::uint8_t> buffer,
        std::chrono::milliseconds limit) override;

private:
    // What one OpenSSL call on the connection came to.
    enum class CallOutcome { Done, WantRead, WantWrite, Ended, SocketFailed, TlsFailed };
    enum class Progress { Done, Ended, TimedOut };
    CallOutcome Classify(int result) const;
    // Repeats an OpenSSL call until it goes through or the server has ended the connection,
    // waiting on the socket for what it asks for, until the deadline. Raises a failed send or
    // receive as the plain socket does, any other failure as one of the phase.
    template <typename Call>
    Progress Run(Call call, TlsPhase phase, System::Deadline deadline);
    [[noreturn]] void Fail(TlsPhase phase);
    std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, System::Deadline deadline);

    TlsClient& m_client;
    std::string m_server; // as messages name it, and the key of its session
    Socket m_socket;
    SocketBioState m_transport; // OpenSSL's side of the socket points at it
    SslPtr m_ssl;
    bool m_failed { false }; // a call failed, after which OpenSSL allows no close notice
};
