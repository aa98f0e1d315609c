// The floor of an HTTPS GET from a local TLS server: a plain OpenSSL client on a blocking socket.
// It takes the program's TLS context, which verifies the server, checks the server's IP address
// against its certificate, offers and keeps the session as the program's connections do
// (TlsClient.h), sends the request and reads the answer with SSL_read until the server closes.
#pragma once

#include <cstddef>
#include <cstdint>

class TlsClient;

// GET /chart.png from 127.0.0.1 at the port into a GrowingBuffer; returns the bytes received.
// Throws std::system_error when the connection fails and std::runtime_error when TLS does.
std::size_t RawTlsGetAnswer(TlsClient& client, std::uint16_t port);
