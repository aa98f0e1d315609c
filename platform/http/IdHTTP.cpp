#include "platform/http/IdHTTP.h"

#include "platform/Exceptions.h"
#include "platform/http/HttpAddress.h"
#include "platform/http/HttpCookieJar.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponseReader.h"
#include "platform/http/Socket.h"
#include "platform/MemoryStream.h"

#include <netdb.h>

struct TIdHTTP::State {
    HostLookup lookup { nullptr };
    Socket connection;
    HttpCookieJar cookies;
    HttpAuthorization authorization { HttpAuthorization::None };
    std::unique_ptr<HttpResponseReader::Buffer> readBuffer { std::make_unique_for_overwrite<HttpResponseReader::Buffer>() };
};

TIdHTTP::TIdHTTP() : TIdHTTP(::getaddrinfo) { }
TIdHTTP::TIdHTTP(HostLookup lookup) : m_state(std::make_unique<State>())
{
    m_state->lookup = lookup;
}
TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, TMemoryStream& body)
{
    Disconnect();
    HttpAddress address = ParseHttpAddress(url);
    Socket connection = Socket::Connect(m_state->lookup, address.HostName(), address.port);
    connection.SendAll(HttpGetRequest(address, m_state->authorization, m_state->cookies.CookieField(address.Url())));

    HttpResponseReader reader(connection, *m_state->readBuffer);
    HttpResponseHead head = reader.ReadHead([&](const std::string& cookie) { m_state->cookies.Store(address.Url(), { cookie }); });
    if (head.status == 401 && head.OffersBasic())
        m_state->authorization = HttpAuthorization::EmptyBasic;
    if (!head.Succeeded()) {
        reader.DiscardBody(head);
        throw Exception(head.statusLine);
    }
    reader.ReadBody(head, body);
    m_state->connection = std::move(connection);
}

void TIdHTTP::Disconnect() noexcept
{
    m_state->connection.Close();
}
