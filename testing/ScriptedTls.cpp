#include "testing/ScriptedTls.h"

#include "platform/System.h"
#include "reader/http/OpenSslPtr.h"

#include <algorithm>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace {

[[noreturn]] void Fail(const char* what)
{
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw std::runtime_error(std::string("scripted TLS server: ") + what + ": " + reason);
}

// TLS over the socket. What OpenSSL writes goes into memory first and from there to the socket,
// so that the server can stop its side of a handshake after any byte, and sends without SIGPIPE.
class ServedTlsConnection final : public ServedConnection {
public:
    ServedTlsConnection(SSL_CTX* context, int socket, Wait wait, const ScriptedTls& settings)
        : m_socket(socket)
        , m_wait(std::move(wait))
        , m_ssl(SSL_new(context))
        , m_budget(settings.handshakeCut)
        , m_closeNotify(settings.closeNotify)
        , m_plainAnswer(settings.plainAnswer)
    {
        BIO* input = BIO_new_socket(socket, BIO_NOCLOSE);
        m_output = BIO_new(BIO_s_mem());
        if (!m_ssl || !input || !m_output) {
            BIO_free(input);
            BIO_free(m_output);
            Fail("SSL_new");
        }
        SSL_set_bio(m_ssl.get(), input, m_output);
        SSL_set_accept_state(m_ssl.get());
    }

    bool Handshake(TlsHandshakeRecord& record)
    {
        record.completed = Run([this] { return SSL_do_handshake(m_ssl.get()); });
        m_budget.reset();
        record.resumed = SSL_session_reused(m_ssl.get()) == 1;
        const char* serverName = SSL_get_servername(m_ssl.get(), TLSEXT_NAMETYPE_host_name);
        record.serverName = serverName ? serverName : "";
        return record.completed;
    }

    std::size_t ReceiveSome(std::span<char> buffer) override
    {
        std::size_t received = 0;
        return Run([&] { return SSL_read_ex(m_ssl.get(), buffer.data(), buffer.size(), &received); }) ? received : 0;
    }

    bool SendAll(std::string_view bytes) override
    {
        if (m_plainAnswer)
            return Send(System::Bytes(bytes));
        // In slices, so that a large answer does not sit in memory whole before it goes out.
        constexpr std::size_t Slice = 64 << 10;
        for (; !bytes.empty(); bytes.remove_prefix(std::min(bytes.size(), Slice))) {
            std::size_t written = 0;
            const std::string_view slice = bytes.substr(0, Slice);
            if (!Run([&] { return SSL_write_ex(m_ssl.get(), slice.data(), slice.size(), &written); }))
                return false;
        }
        return true;
    }

    void EndOrderly() override
    {
        if (m_closeNotify && SSL_shutdown(m_ssl.get()) >= 0)
            Flush();
    }

private:
    // Repeats the call until it goes through, sending what it wrote and waiting for what it reads;
    // false when it fails or the server stops.
    template <typename Call>
    bool Run(Call call)
    {
        for (;;) {
            ERR_clear_error();
            const int result = call();
            if (!Flush())
                return false;
            if (result > 0)
                return true;
            if (SSL_get_error(m_ssl.get(), result) != SSL_ERROR_WANT_READ || !m_wait(POLLIN))
                return false;
        }
    }

    // Sends what OpenSSL has written, within the handshake's budget; false when a send fails, the
    // server stops or the budget is spent with bytes still to go.
    bool Flush()
    {
        char buffer[16 << 10];
        while (BIO_ctrl_pending(m_output) > 0) {
            std::size_t wanted = sizeof buffer;
            if (m_budget) {
                if (*m_budget == 0)
                    return false;
                wanted = std::min(wanted, *m_budget);
            }
            const int taken = BIO_read(m_output, buffer, static_cast<int>(wanted));
            if (taken <= 0)
                return false;
            if (m_budget)
                *m_budget -= static_cast<std::size_t>(taken);
            if (!Send(std::as_bytes(std::span(buffer, static_cast<std::size_t>(taken)))))
                return false;
        }
        return true;
    }

    bool Send(std::span<const std::byte> bytes)
    {
        return System::SendAll(m_socket, bytes, [this] { return m_wait(POLLOUT); });
    }

    int m_socket;
    Wait m_wait;
    SslPtr m_ssl;
    BIO* m_output { nullptr }; // owned by m_ssl
    std::optional<std::size_t> m_budget;
    bool m_closeNotify;
    bool m_plainAnswer;
};

} // namespace

struct ScriptedTlsContext::Context {
    SslContextPtr context;
    ScriptedTls settings;
};

ScriptedTlsContext::ScriptedTlsContext(const ScriptedTls& settings) : m_context(std::make_unique<Context>())
{
    m_context->settings = settings;
    m_context->context.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* context = m_context->context.get();
    if (!context)
        Fail("SSL_CTX_new");

    const std::string& certificate = settings.credentials.certificatePem;
    const std::string& key = settings.credentials.keyPem;
    BioPtr certificateIn(BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size())));
    BioPtr keyIn(BIO_new_mem_buf(key.data(), static_cast<int>(key.size())));
    X509Ptr leaf(certificateIn ? PEM_read_bio_X509(certificateIn.get(), nullptr, nullptr, nullptr) : nullptr);
    KeyPtr privateKey(keyIn ? PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!leaf || !privateKey || SSL_CTX_use_certificate(context, leaf.get()) != 1 || SSL_CTX_use_PrivateKey(context, privateKey.get()) != 1)
        Fail("certificate");

    // The system's configuration asks for TLS 1.2 or newer at security level 2; an old server
    // lowers its own settings as far as this OpenSSL lets it.
    if (settings.oldProtocolsOnly) {
        SSL_CTX_set_security_level(context, 0);
        if (SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0") != 1 || SSL_CTX_set_min_proto_version(context, TLS1_VERSION) != 1
            || SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION) != 1)
            Fail("old protocols");
    }
}

ScriptedTlsContext::~ScriptedTlsContext() = default;

std::unique_ptr<ServedConnection> ScriptedTlsContext::Accept(int socket, ServedConnection::Wait wait, TlsHandshakeRecord& record) const
{
    auto connection = std::make_unique<ServedTlsConnection>(m_context->context.get(), socket, std::move(wait), m_context->settings);
    if (!connection->Handshake(record))
        return nullptr;
    return connection;
}
