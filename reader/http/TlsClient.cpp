#include "reader/http/TlsClient.h"

#include "reader/http/TlsError.h"
#include "reader/http/TlsTrust.h"

#include <utility>

#include <openssl/err.h>

TlsClient::TlsClient(const TlsTrust& trust)
{
    if (!trust.Store())
        throw Exception(trust.Failure());
    m_context.reset(SSL_CTX_new(TLS_client_method()));
    if (!m_context)
        throw TlsUnavailableError();
    SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
    if (!SSL_CTX_set_min_proto_version(m_context.get(), TLS1_2_VERSION))
        throw TlsUnavailableError();
    SSL_CTX_set1_cert_store(m_context.get(), trust.Store());
}

SSL_SESSION* TlsClient::SessionFor(const std::string& server) const
{
    return server == m_sessionServer ? m_session.get() : nullptr;
}

void TlsClient::EndKeepingSession(const std::string& server, SSL* connection)
{
    // OpenSSL takes a session whose connection ends without a close notice for a broken one and
    // would never resume it. Any answer of the server's is left unread.
    SSL_shutdown(connection);
    ERR_clear_error();
    SslSessionPtr session(SSL_get1_session(connection));
    if (!session || !SSL_SESSION_is_resumable(session.get()))
        return;
    m_session = std::move(session);
    m_sessionServer = server;
}
