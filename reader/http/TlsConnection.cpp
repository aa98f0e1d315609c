#include "reader/http/TlsConnection.h"

#include "net/HttpAddress.h"
#include "net/SocketError.h"
#include "reader/http/TlsClient.h"

#include <arpa/inet.h>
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
    , m_transport { .descriptor = m_socket.Descriptor() }
    , m_ssl(SSL_new(client.Context()))
{
    BIO* bio = m_ssl ? NewSocketBio(m_transport) : nullptr;
    if (!bio)
        throw TlsUnavailableError();
    SSL_set_bio(m_ssl.get(), bio, bio);

    // SNI carries host names only (RFC 6066 section 3); an IP address is checked against the
    // certificate's IP entries.
    const std::string host = address.HostName();
    const bool named = IsIpAddress(host)
        ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), host.c_str()) == 1
        : SSL_set_tlsext_host_name(m_ssl.get(), host.c_str()) == 1 && SSL_set1_host(m_ssl.get(), host.c_str()) == 1;
    if (!named)
        Fail(TlsPhase::Handshake);
    SSL_set_hostflags(m_ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_SESSION* kept = client.SessionFor(m_server))
        SSL_set_session(m_ssl.get(), kept);

    // The server's close notice inside the handshake fails it too.
    if (Run([this] { return SSL_connect(m_ssl.get()); }, TlsPhase::Handshake, std::nullopt) != Progress::Done)
        Fail(TlsPhase::Handshake);
    // Once the handshake is done, a close without TLS's close notice ends the answer as a plain
    // close does: a body read until the close is whole, one cut short of its length is kept.
    SSL_set_options(m_ssl.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
}

TlsConnection::~TlsConnection()
{
    if (!m_failed)
        m_client.EndKeepingSession(m_server, m_ssl.get());
}

TlsConnection::CallOutcome TlsConnection::Classify(int result) const
{
    switch (SSL_get_error(m_ssl.get(), result)) {
    case SSL_ERROR_NONE: return CallOutcome::Done;
    case SSL_ERROR_WANT_READ: return CallOutcome::WantRead;
    case SSL_ERROR_WANT_WRITE: return CallOutcome::WantWrite;
    // The server's close notice, or after the handshake its close without one
    // (SSL_OP_IGNORE_UNEXPECTED_EOF). Any other end is a failure with OpenSSL 3's reason,
    // "unexpected eof while reading", as the BIO tells OpenSSL when the socket has ended (OpenSSL
    // 1.1 gave SSL_ERROR_SYSCALL with nothing queued instead).
    case SSL_ERROR_ZERO_RETURN: return CallOutcome::Ended;
    // A failed send or receive is reported as the plain socket reports it.
    default: return m_transport.systemError != 0 ? CallOutcome::SocketFailed : CallOutcome::TlsFailed;
    }
}

template <typename Call>
TlsConnection::Progress TlsConnection::Run(Call call, TlsPhase phase, System::Deadline deadline)
{
    for (;;) {
        // SSL_get_error reads the queue, and the BIO saves only the errors of this call.
        ERR_clear_error();
        m_transport.systemError = 0;
        switch (Classify(call())) {
        case CallOutcome::Done: return Progress::Done;
        case CallOutcome::Ended: return Progress::Ended;
        case CallOutcome::WantRead:
            if (!m_socket.WaitUntilReady(POLLIN, deadline))
                return Progress::TimedOut;
            break;
        case CallOutcome::WantWrite:
            if (!m_socket.WaitUntilReady(POLLOUT, deadline))
                return Progress::TimedOut;
            break;
        case CallOutcome::SocketFailed:
            m_failed = true;
            throw SocketError(m_transport.systemError);
        case CallOutcome::TlsFailed: Fail(phase);
        }
    }
}

void TlsConnection::Fail(TlsPhase phase)
{
    m_failed = true;
    throw TlsError(phase, m_server, SSL_get_verify_result(m_ssl.get()));
}

void TlsConnection::SendAll(std::string_view bytes)
{
    std::size_t written = 0;
    const auto writeBytes = [&] { return SSL_write_ex(m_ssl.get(), bytes.data(), bytes.size(), &written); };
    if (!bytes.empty() && Run(writeBytes, TlsPhase::Connection, std::nullopt) != Progress::Done)
        Fail(TlsPhase::Connection);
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
    const auto readSome = [&] { return SSL_read_ex(m_ssl.get(), buffer.data(), buffer.size(), &received); };
    switch (Run(readSome, TlsPhase::Connection, deadline)) {
    case Progress::Done: return received;
    case Progress::Ended: return 0;
    case Progress::TimedOut: break;
    }
    return std::nullopt;
}
