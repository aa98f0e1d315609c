#include "window/IdHTTP.h"

#include "net/HttpAddress.h"
#include "net/Socket.h"
#include "platform/Exceptions.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/MemoryStream.h"

#include <netdb.h>

struct TIdHTTP::State {
    HostLookup lookup { nullptr };
    HttpsAddresses https { HttpsAddresses::Refused };
    // This client's reader, which keeps its cookies, its answer to a 401 and its TLS session.
    ReaderLink reader;
};

TIdHTTP::TIdHTTP() : TIdHTTP(::getaddrinfo) { }
TIdHTTP::TIdHTTP(HostLookup lookup) : m_state(std::make_unique<State>())
{
    m_state->lookup = lookup;
}

TIdHTTP::~TIdHTTP() = default;

// The window process finds the server and connects; the reader takes the connection over, sends
// the request and reads the answer. What the server sends is read there alone.
void TIdHTTP::Get(const std::string& url, TMemoryStream& body)
{
    const HttpAddress address = ParseHttpAddress(url, m_state->https);
    if (url.size() > ReaderLink::MaxAddressLength)
        throw Exception("The address is longer than " + std::to_string(ReaderLink::MaxAddressLength) + " bytes");
    Socket socket = Socket::Connect(m_state->lookup, address.HostName(), address.port);
    body.Append(m_state->reader.Get(url, socket.Release()));
}

// The reader ends each connection once its answer is read: none is open between GETs.
void TIdHTTP::Disconnect() noexcept { }

void TIdHTTP::EnableHttps()
{
    m_state->https = HttpsAddresses::OverTls;
    m_state->reader.EnableHttps();
}

ReaderLink& TIdHTTP::Reader()
{
    return m_state->reader;
}
