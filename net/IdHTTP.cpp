#include "net/IdHTTP.h"

#include "files/MemoryStream.h"
#include "net/HttpAddress.h"
#include "net/Socket.h"
#include "reader/ReaderLink.h"

#include <atomic>

#include <netdb.h>

namespace {

std::uint32_t NewSession()
{
    static std::atomic<std::uint32_t> sessions { 0 };
    return ++sessions;
}

} // namespace

struct TIdHTTP::State {
    HostLookup lookup { nullptr };
    HttpsAddresses https { HttpsAddresses::Refused };
    // The reader keeps this client's cookies, answer to a 401 and TLS session under this number.
    std::uint32_t session { NewSession() };
};

TIdHTTP::TIdHTTP() : TIdHTTP(::getaddrinfo) { }
TIdHTTP::TIdHTTP(HostLookup lookup) : m_state(std::make_unique<State>())
{
    m_state->lookup = lookup;
}

TIdHTTP::~TIdHTTP()
{
    ReaderLink::Shared().Forget(m_state->session);
}

// The window process finds the server and connects; the reader takes the connection over, sends
// the request and reads the answer. What the server sends is read there alone.
void TIdHTTP::Get(const std::string& url, TMemoryStream& body)
{
    const bool https = m_state->https == HttpsAddresses::OverTls;
    const HttpAddress address = ParseHttpAddress(url, m_state->https);
    Socket socket = Socket::Connect(m_state->lookup, address.HostName(), address.port);
    body.Append(ReaderLink::Shared().Get(m_state->session, https, url, socket.Release()));
}

// The reader ends each connection once its answer is read: none is open between GETs.
void TIdHTTP::Disconnect() noexcept { }

void TIdHTTP::EnableHttps()
{
    m_state->https = HttpsAddresses::OverTls;
}
