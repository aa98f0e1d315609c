/*
 * Runs one GET over a socket it is handed, through TLS when the address is secure. Cookies and the
 * authorization learned from one answer go into the next request, while the connection lasts for a
 * single call.
 */
#include "reader/http/HttpSession.h"

#include "net/HttpAddress.h"
#include "net/Socket.h"
#include "platform/Exceptions.h"
#include "reader/http/TlsClient.h"
#include "reader/http/TlsConnection.h"

#include <cassert>

HttpSession::HttpSession(const TlsTrust* trust) : m_trust(trust) { }
HttpSession::~HttpSession() = default;

void HttpSession::Get(const HttpAddress& address, Socket socket, GrowingBytes& body)
{
    std::unique_ptr<Connection> connection;
    if (address.secure) {
        assert(m_trust && "https addresses are refused where there is no trust store");
        if (!m_tls)
            m_tls = std::make_unique<TlsClient>(*m_trust);
        // Its destructor, on return or throw, gives the TLS session back to m_tls unless a TLS
        // call failed.
        connection = std::make_unique<TlsConnection>(*m_tls, std::move(socket), address);
    } else {
        connection = std::make_unique<Socket>(std::move(socket));
    }
    connection->SendAll(HttpGetRequest(address, m_authorization, m_cookies.CookieField(address.Url())));

    HttpResponseReader reader(*connection, *m_readBuffer);
    HttpResponseHead head = reader.ReadHead([&](const std::string& cookie) { m_cookies.Store(address.Url(), cookie); });
    // This 401 still raises below; the changed authorization first goes out with the next Get.
    if (head.status == 401 && head.OffersBasic())
        m_authorization = HttpAuthorization::EmptyBasic;
    if (!head.Succeeded()) {
        reader.DiscardBody(head);
        throw Exception(head.statusLine);
    }
    reader.ReadBody(head, body);
}
