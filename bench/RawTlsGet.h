// The floor of an HTTPS GET from a local TLS server: a plain OpenSSL client on a blocking socket.
// It verifies the server as the program's client does (the default trust store, the server's IP
// address against its certificate), offers the session of its last connection as the program's
// client does, sends the request and reads the answer with SSL_read until the server closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class RawTlsClient {
public:
    RawTlsClient();
    ~RawTlsClient();
    RawTlsClient(const RawTlsClient&) = delete;
    RawTlsClient& operator=(const RawTlsClient&) = delete;

    // GET /chart.png from 127.0.0.1 at the port into a GrowingBuffer; returns the bytes received.
    // Throws std::system_error when the connection fails and std::runtime_error when TLS does.
    std::size_t Get(std::uint16_t port);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
