// The bytes of the GET request the HTTP client sends (HTTP/1.0, fixed header lines).
#pragma once

#include <string>

struct HttpAddress;

enum class HttpAuthorization {
    None,
    // The Basic credentials of an empty user name and password, sent once a 401 offered Basic.
    EmptyBasic,
};

// The request line, then "Connection", "Host", "Accept", "User-Agent", "Authorization" when
// asked for and "Cookie" when cookieField is not empty, each ending with CR LF, then an empty line.
std::string HttpGetRequest(const HttpAddress& address, HttpAuthorization authorization, const std::string& cookieField);
