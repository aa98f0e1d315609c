// The floor of an HTTPS GET from a local TLS server: a plain OpenSSL client on a blocking socket.
// It takes the program's TLS context, which verifies the server, checks the server's IP address
// against its certificate, offers and keeps the session as the program's connections do
// (TlsClient.h), sends the request and reads the answer with SSL_read until the server closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

class TlsClient;

// GET /chart.png over the connected socket to 127.0.0.1 at the port, handing every piece to
// receive() as ReadAnswer does (RawSocketGet.h); returns the bytes received. Throws
// std::runtime_error when TLS fails.
std::size_t ReadTlsAnswer(TlsClient& client, int socket, std::uint16_t port,
    const std::function<std::span<char>(std::size_t received)>& receive);
