#include "platform/http/TlsConnection.h"

#include "platform/http/HttpAddress.h"
#include "platform/http/SocketError.h"
#include "platform/http/TlsClient.h"
#include "platform/http/TlsError.h"

#include <cerrno>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

bool IsIpAddress(const std::string& host)
{
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

} // namespace

TlsConnection::TlsConnection(TlsClient& client, Socket socket, const HttpAddress& address)
    : m_client(client)
    , m_server(address.HostField())
    , m_socket(std::move(socket))
    , m_ssl(SSL_new(client.Context()))
{
    m_transport.descriptor = m_socket.Descriptor();
    BIO* bio = m_ssl ? NewSocketBio(m_transport) : nullptr;
    if (!bio)
        throw TlsHandshakeError(m_server, X509_V_OK);
    SSL_set_bio(m_ssl.get(), bio, bio);

    // SNI carries host names only (RFC 6066 section 3); an IP address is checked against the
    // certificate's IP entries.
    const std::string host = address.HostName();
    const bool named = IsIpAddress(host)
        ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), host.c_str()) == 1
        : SSL_set_tlsext_host_name(m_ssl.get(), host.c_str()) == 1 && SSL_set1_host(m_ssl.get(), host.c_str()) == 1;
    if (!named)
        throw TlsHandshakeError(m_server, X509_V_OK);
    SSL_set_hostflags(m_ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_SESSION* kept = client.SessionFor(m_server))
        SSL_set_session(m_ssl.get(), kept);

    if (Run([this] { return SSL_connect(m_ssl.get()); }, std::nullopt) != Outcome::Done) {
        m_failed = true;
        throw TlsHandshakeError(m_server, X509_V_OK);
    }
    m_connected = true;
    // Once the handshake is done, a close without TLS's close notice ends the answer as a plain
    // close does: a body read until the close is whole, one cut short of its length is kept.
    SSL_set_options(m_ssl.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
}

TlsConnection::~TlsConnection()
{
    if (m_failed)
        return;
    // OpenSSL takes a session whose connection ends without a close notice for a broken one and
    // would never resume it. Any answer of the server's is left unread.
    SSL_shutdown(m_ssl.get());
    ERR_clear_error();
    SslSessionPtr session(SSL_get1_session(m_ssl.get()));
    if (session && SSL_SESSION_is_resumable(session.get()))
        m_client.Keep(m_server, std::move(session));
}

template <typename Call>
TlsConnection::Outcome TlsConnection::Run(Call call, System::Deadline deadline)
{
    for (;;) {
        ERR_clear_error();
        m_transport.systemError = 0;
        const int result = call();
        if (result > 0)
            return Outcome::Done;
        switch (SSL_get_error(m_ssl.get(), result)) {
        case SSL_ERROR_WANT_READ:
            if (!m_socket.WaitUntilReady(POLLIN, deadline))
                return Outcome::TimedOut;
            break;
        case SSL_ERROR_WANT_WRITE:
            if (!m_socket.WaitUntilReady(POLLOUT, deadline))
                return Outcome::TimedOut;
            break;
        case SSL_ERROR_ZERO_RETURN:
            return Outcome::Closed;
        case SSL_ERROR_SYSCALL:
            if (m_transport.systemError == 0 && ERR_peek_error() == 0)
                return Outcome::Closed;
            [[fallthrough]];
        default:
            Fail();
        }
    }
}

void TlsConnection::Fail()
{
    m_failed = true;
    if (m_transport.systemError != 0)
        throw SocketError(m_transport.systemError);
    if (!m_connected)
        throw TlsHandshakeError(m_server, SSL_get_verify_result(m_ssl.get()));
    throw TlsConnectionError(m_server);
}

void TlsConnection::SendAll(std::string_view bytes)
{
    std::size_t written = 0;
    if (!bytes.empty() && Run([&] { return SSL_write_ex(m_ssl.get(), bytes.data(), bytes.size(), &written); }, std::nullopt) != Outcome::Done) {
        // The server ended the connection: as for a plain socket, the send fails as a reset.
        m_failed = true;
        throw SocketError(EPIPE);
    }
}

std::size_t TlsConnection::ReceiveSome(std::span<std::uint8_t> buffer)
{
    return *Receive(buffer, std::nullopt);
}

std::optional<std::size_t> TlsConnection::ReceiveSomeWithin(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit)
{
    return Receive(buffer, System::After(limit));
}

std::optional<std::size_t> TlsConnection::Receive(std::span<std::uint8_t> buffer, System::Deadline deadline)
{
    std::size_t received = 0;
    switch (Run([&] { return SSL_read_ex(m_ssl.get(), buffer.data(), buffer.size(), &received); }, deadline)) {
    case Outcome::Done: return received;
    case Outcome::Closed: return 0;
    case Outcome::TimedOut: break;
    }
    return std::nullopt;
}
