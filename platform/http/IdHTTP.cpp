/*
 * Fetches one address per Get and hands the answer's body to the caller's stream. Get parses the
 * address, opens a plain or TLS connection, sends the request, then reads the head and the body.
 * Cookies, the authorization choice, the TLS client and the read buffer live in State and carry
 * over from one Get to the next.
 */
#include "platform/http/IdHTTP.h"

#include "platform/Exceptions.h"
#include "platform/http/HttpAddress.h"
#include "platform/http/HttpCookieJar.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponseReader.h"
#include "platform/http/Socket.h"
#include "platform/http/TlsClient.h"
#include "platform/http/TlsConnection.h"
#include "platform/MemoryStream.h"

#include <netdb.h>

struct TIdHTTP::State {
    HostLookup lookup { nullptr };
    HttpsAddresses https { HttpsAddresses::Refused };
    // Made at the first https address; it outlives the connection, which hands it its session.
    std::unique_ptr<TlsClient> tls;
    // Declared after tls so that it is destroyed first: a TLS connection's destructor still hands
    // its session to the client.
    std::unique_ptr<Connection> connection;
    HttpCookieJar cookies;
    HttpAuthorization authorization { HttpAuthorization::None };
    std::unique_ptr<HttpResponseReader::Buffer> readBuffer { std::make_unique_for_overwrite<HttpResponseReader::Buffer>() };

    // A plain socket to the address's server, or TLS over it for https.
    std::unique_ptr<Connection> Connect(const HttpAddress& address)
    {
        Socket socket = Socket::Connect(lookup, address.HostName(), address.port);
        if (!address.secure)
            return std::make_unique<Socket>(std::move(socket));
        if (!tls)
            tls = std::make_unique<TlsClient>();
        return std::make_unique<TlsConnection>(*tls, std::move(socket), address);
    }
};

TIdHTTP::TIdHTTP() : TIdHTTP(::getaddrinfo) { }
TIdHTTP::TIdHTTP(HostLookup lookup) : m_state(std::make_unique<State>())
{
    m_state->lookup = lookup;
}
TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, TMemoryStream& body)
{
    // Closing the former connection first lets its destructor store the TLS session before Connect
    // looks one up for the same server.
    Disconnect();
    HttpAddress address = ParseHttpAddress(url, m_state->https);
    std::unique_ptr<Connection> connection = m_state->Connect(address);
    connection->SendAll(HttpGetRequest(address, m_state->authorization, m_state->cookies.CookieField(address.Url())));

    HttpResponseReader reader(*connection, *m_state->readBuffer);
    HttpResponseHead head = reader.ReadHead([&](const std::string& cookie) { m_state->cookies.Store(address.Url(), cookie); });
    // A 401 still ends this Get with the exception below; the changed authorization goes out with
    // the next request.
    if (head.status == 401 && head.OffersBasic())
        m_state->authorization = HttpAuthorization::EmptyBasic;
    if (!head.Succeeded()) {
        reader.DiscardBody(head);
        throw Exception(head.statusLine);
    }
    reader.ReadBody(head, body);
    // Reached only when the body was read without an exception; on a throw the local pointer
    // closes the connection.
    m_state->connection = std::move(connection);
}

void TIdHTTP::Disconnect() noexcept
{
    m_state->connection.reset();
}

void TIdHTTP::EnableHttps()
{
    m_state->https = HttpsAddresses::OverTls;
}
