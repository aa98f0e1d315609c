/*
 * Performs one GET over TLS on a socket that the caller has connected and still owns. The client
 * lends its context and any session kept for this server, and gets the connection back at the end
 * to keep its session for the next call.
 */
#include "bench/RawTlsGet.h"

#include "reader/http/OpenSslPtr.h"
#include "reader/http/TlsClient.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void Check(bool succeeded, const char* step)
{
    if (!succeeded)
        throw std::runtime_error(std::string("raw TLS GET: ") + step + " failed");
}

} // namespace

std::size_t ReadTlsAnswer(TlsClient& client, int socket, std::uint16_t port,
    const std::function<std::span<char>(std::size_t received)>& receive)
{
    static constexpr std::string_view Request = "GET /chart.png HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string server = "127.0.0.1:" + std::to_string(port);
    SslPtr ssl(SSL_new(client.Context()));
    Check(ssl && SSL_set_fd(ssl.get(), socket) == 1, "SSL_new");
    // Makes the handshake's certificate check compare this address too, so it must precede
    // SSL_connect.
    Check(X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1") == 1, "IP address");
    if (SSL_SESSION* kept = client.SessionFor(server))
        SSL_set_session(ssl.get(), kept);
    Check(SSL_connect(ssl.get()) == 1, "SSL_connect");
    std::size_t written = 0;
    Check(SSL_write_ex(ssl.get(), Request.data(), Request.size(), &written) == 1, "SSL_write");

    std::size_t total = 0;
    std::span<char> space = receive(0);
    // SSL_read_ex returns 1 only when bytes arrived; a close or an error ends the loop.
    for (std::size_t received = 0; SSL_read_ex(ssl.get(), space.data(), space.size(), &received) == 1;) {
        total += received;
        space = receive(received);
    }
    // Done after reading, since TLS 1.3 servers send session tickets after the handshake.
    client.EndKeepingSession(server, ssl.get());
    return total;
}
