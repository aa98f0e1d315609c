/*
 * Holds the TLS settings that connections share (the peer verified against OpenSSL's default
 * certificate paths, TLS 1.2 at least) and one session to resume.
 */
#include "platform/http/TlsClient.h"

#include "platform/http/TlsError.h"

#include <openssl/ssl.h>

void TlsClient::ContextFree::operator()(SSL_CTX* context) const
{
    SSL_CTX_free(context);
}

void TlsClient::SessionFree::operator()(SSL_SESSION* session) const
{
    SSL_SESSION_free(session);
}

TlsClient::TlsClient() : m_context(SSL_CTX_new(TLS_client_method()))
{
    if (!m_context)
        throw TlsUnavailableError();
    SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
    if (!SSL_CTX_set_min_proto_version(m_context.get(), TLS1_2_VERSION) || !SSL_CTX_set_default_verify_paths(m_context.get()))
        throw TlsUnavailableError();
}

TlsClient::~TlsClient() = default;

// Lends the kept session without giving up ownership; for another server there is none to offer.
SSL_SESSION* TlsClient::SessionFor(const std::string& server) const
{
    return server == m_sessionServer ? m_session.get() : nullptr;
}

// There is a single slot: a session for a second server replaces the first one's.
void TlsClient::Keep(const std::string& server, SSL_SESSION* session)
{
    m_session.reset(session);
    m_sessionServer = server;
}
