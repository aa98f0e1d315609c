/*
 * Fetches a URL with a hand-written HTTP/1.0 GET over a new socket and reads the body into a
 * memory stream. State carries cookies and the Basic flag from one Get to the next, so what one
 * answer sets shapes later requests. An answer that did not succeed raises its status line as an
 * exception.
 */
#include "IdHTTP.h"

#include "Exceptions.h"
#include "HttpAddress.h"
#include "HttpCookieJar.h"
#include "HttpResponseReader.h"
#include "MemoryStream.h"
#include "Socket.h"

#include <algorithm>
#include <cctype>

namespace {

// A 401 offers Basic when one of its challenges names that scheme (RFC 7617).
bool OffersBasic(const HttpResponseHead& head)
{
    for (const std::string& challenge : head.Values("WWW-Authenticate")) {
        std::string lower = challenge;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::size_t at = lower.find("basic");
        for (; at != std::string::npos; at = lower.find("basic", at + 1)) {
            // The neighbours must be a space, a comma or the string's edge: "digest x,basic
            // realm=y" matches, "xbasic" does not.
            bool startsWord = at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ',';
            bool endsWord = at + 5 == lower.size() || lower[at + 5] == ' ' || lower[at + 5] == ',';
            if (startsWord && endsWord)
                return true;
        }
    }
    return false;
}

} // namespace

struct TIdHTTP::State {
    Socket connection;
    HttpCookieJar cookies;
    bool sendEmptyBasicCredentials { false };

    std::string Request(const HttpAddress& address) const;
};

std::string TIdHTTP::State::Request(const HttpAddress& address) const
{
    std::string request = "GET " + address.target + " HTTP/1.0\r\n"
        "Connection: keep-alive\r\n"
        "Host: " + address.HostField() + "\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    // The Basic credentials of an empty user name and password: base64 of ":".
    if (sendEmptyBasicCredentials)
        request += "Authorization: Basic Og==\r\n";
    std::string cookies = this->cookies.CookieField(address.Url());
    if (!cookies.empty())
        request += "Cookie: " + cookies + "\r\n";
    return request + "\r\n";
}

TIdHTTP::TIdHTTP() : m_state(std::make_unique<State>()) { }
TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, TMemoryStream& body)
{
    Disconnect();
    HttpAddress address = ParseHttpAddress(url);
    Socket connection = Socket::Connect(address.HostName(), address.port);
    connection.SendAll(m_state->Request(address));

    HttpResponseReader reader(connection);
    HttpResponseHead head = reader.ReadHead();
    // Done before the status is checked, so that a failed answer's cookies are kept too.
    m_state->cookies.Store(address.Url(), head.Values("Set-Cookie"));
    // Nothing is resent here: this Get still throws, and the credentials go out from the next Get
    // on.
    if (head.status == 401 && OffersBasic(head))
        m_state->sendEmptyBasicCredentials = true;
    if (!head.Succeeded()) {
        reader.DiscardBody(head);
        throw Exception(head.statusLine);
    }
    reader.ReadBody(head, body);
    // Reached only after the whole body is read; after a failure the member stays closed, as
    // Disconnect left it.
    m_state->connection = std::move(connection);
}

void TIdHTTP::Disconnect() noexcept
{
    m_state->connection.Close();
}
