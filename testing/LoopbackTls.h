// TLS for tests and benchmarks on 127.0.0.1: a test certificate authority, trusted by the TLS
// clients made while this lives, and a server certificate it issued for 127.0.0.1.
#pragma once

#include "testing/ScriptedTls.h"
#include "testing/TestCertificates.h"
#include "testing/TestTrustStore.h"

class LoopbackTls {
public:
    LoopbackTls();

    const TestCertificateAuthority& Authority() const { return m_authority; }
    // The settings of a TLS server on 127.0.0.1 with the authority's certificate for it.
    ScriptedTls Server() const
    {
        ScriptedTls settings;
        settings.credentials = m_loopback;
        return settings;
    }

private:
    TestCertificateAuthority m_authority;
    TestTrustStore m_trust;
    TestCredentials m_loopback;
};
