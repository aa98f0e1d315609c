#include "bench/RawTlsGet.h"

#include "bench/RawSocketGet.h"
#include "platform/http/OpenSslPtr.h"
#include "platform/LoopbackListener.h"

#include <stdexcept>
#include <string_view>

namespace {

void Check(bool succeeded, const char* step)
{
    if (!succeeded)
        throw std::runtime_error(std::string("raw TLS GET: ") + step + " failed");
}

} // namespace

struct RawTlsClient::State {
    SslContextPtr context { SSL_CTX_new(TLS_client_method()) };
    SslSessionPtr session;
};

RawTlsClient::RawTlsClient() : m_state(std::make_unique<State>())
{
    SSL_CTX* context = m_state->context.get();
    Check(context, "SSL_CTX_new");
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    Check(SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 && SSL_CTX_set_default_verify_paths(context) == 1, "context");
}

RawTlsClient::~RawTlsClient() = default;

std::size_t RawTlsClient::Get(std::uint16_t port)
{
    static constexpr std::string_view Request = "GET /chart.png HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    const FileDescriptor socket = ConnectToLoopback(port);
    SslPtr ssl(SSL_new(m_state->context.get()));
    Check(ssl && SSL_set_fd(ssl.get(), socket.Get()) == 1, "SSL_new");
    Check(X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1") == 1, "IP address");
    if (m_state->session)
        SSL_set_session(ssl.get(), m_state->session.get());
    Check(SSL_connect(ssl.get()) == 1, "SSL_connect");
    std::size_t written = 0;
    Check(SSL_write_ex(ssl.get(), Request.data(), Request.size(), &written) == 1, "SSL_write");

    GrowingBuffer buffer;
    std::size_t total = 0;
    std::span<char> space = buffer.Next(0);
    for (std::size_t received = 0; SSL_read_ex(ssl.get(), space.data(), space.size(), &received) == 1;) {
        total += received;
        space = buffer.Next(received);
    }
    // Taken as closed in the orderly way, so that OpenSSL keeps the session resumable.
    SSL_set_shutdown(ssl.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    m_state->session.reset(SSL_get1_session(ssl.get()));
    return total;
}
