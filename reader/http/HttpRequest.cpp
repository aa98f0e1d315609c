/*
 * Builds the request as one string, a fixed start followed by the optional lines, and leaves
 * sending it to the caller.
 */
#include "reader/http/HttpRequest.h"

#include "net/HttpAddress.h"

std::string HttpGetRequest(const HttpAddress& address, HttpAuthorization authorization, const std::string& cookieField)
{
    std::string request = "GET " + address.target + " HTTP/1.0\r\n"
        "Connection: keep-alive\r\n"
        "Host: " + address.HostField() + "\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    // "Og==" is base64 of ":", an empty user name and an empty password (RFC 7617).
    if (authorization == HttpAuthorization::EmptyBasic)
        request += "Authorization: Basic Og==\r\n";
    if (!cookieField.empty())
        request += "Cookie: " + cookieField + "\r\n";
    // The last line has its own CR LF already; this second one makes the empty line that ends the
    // head.
    return request + "\r\n";
}
