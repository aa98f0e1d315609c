// TLS over a connected socket, for an https address: the server verified by the client's TLS
// context (TlsClient.h), its name checked against its certificate. Every wait (handshake, read,
// write) watches the termination pipe as the plain socket's do, and ends with EAbort when the
// program is asked to terminate.
#pragma once

#include "platform/http/Connection.h"
#include "platform/http/OpenSslPtr.h"
#include "platform/http/Socket.h"
#include "platform/http/SocketBio.h"

#include <string>

struct HttpAddress;
class TlsClient;

class TlsConnection final : public Connection {
public:
    // Makes the handshake with the address's server over the socket, offering the session the
    // client kept for that server. A host name is sent as SNI and checked against the
    // certificate's names, an IP address against its addresses. Raises a TLS failure
    // (TlsError.h) when the server cannot be verified or the handshake fails, and a socket error
    // when the connection does.
    TlsConnection(TlsClient& client, Socket socket, const HttpAddress& address);
    // Sends TLS's close notice, without waiting for the server's, and hands the session to the
    // client for its next connection to this server.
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
    enum class Outcome { Done, Closed, TimedOut };
    // Repeats an OpenSSL call until it goes through, waiting on the socket for what it asks for,
    // until the deadline; raises the failures.
    template <typename Call>
    Outcome Run(Call call, System::Deadline deadline);
    [[noreturn]] void Fail();
    std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, System::Deadline deadline);

    TlsClient& m_client;
    std::string m_server; // as messages name it, and the key of its session
    Socket m_socket;
    SocketBioState m_transport; // OpenSSL's side of the socket points at it
    SslPtr m_ssl;
    bool m_connected { false }; // the handshake is done
    bool m_failed { false };
};
