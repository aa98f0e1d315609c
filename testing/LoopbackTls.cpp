/*
 * Builds the authority first, since the trust and the certificate come from it.
 */
#include "testing/LoopbackTls.h"

LoopbackTls::LoopbackTls() : m_trust(m_authority.CertificatePem()), m_loopback(m_authority.Issue({ "127.0.0.1" })) { }
