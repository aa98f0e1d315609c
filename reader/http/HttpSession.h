// One HTTP client as the reader keeps it from one request to the next: its cookies, its answer to
// a 401 and its TLS session; and the exchange of one GET over a connection that the window process
// made and handed over, ended when the answer is read.
#pragma once

#include "reader/http/HttpCookieJar.h"
#include "reader/http/HttpRequest.h"
#include "reader/http/HttpResponseReader.h"

#include <memory>

class GrowingBytes;
class Socket;
class TlsClient;
class TlsTrust;
struct HttpAddress;

class HttpSession {
public:
    // Servers of https addresses are verified against the trust given, which must outlive the
    // session; without one, https addresses must be refused before they come here.
    explicit HttpSession(const TlsTrust* trust);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends the GET for the address over the socket (TLS over it for https), reads the answer
    // and appends a successful answer's body; raises an Exception with the message the user sees
    // otherwise. The connection ends with the answer.
    void Get(const HttpAddress& address, Socket socket, GrowingBytes& body);

private:
    const TlsTrust* m_trust;
    // Made at the first https address; it outlives each connection, which hands it its session.
    std::unique_ptr<TlsClient> m_tls;
    HttpCookieJar m_cookies;
    HttpAuthorization m_authorization { HttpAuthorization::None };
    std::unique_ptr<HttpResponseReader::Buffer> m_readBuffer { std::make_unique_for_overwrite<HttpResponseReader::Buffer>() };
};
