// An address as the HTTP client takes it apart: where to connect and what to ask for.
#pragma once

#include <cstdint>
#include <string>

struct HttpAddress {
    std::string host; // as written in the address, the brackets of an IPv6 literal included
    std::uint16_t port { 80 };
    std::string target; // path and query; "/" when the address has no path
    bool secure { false }; // https: over TLS, port 443 unless the address names one

    // The host without the brackets of an IPv6 literal, for the name lookup.
    std::string HostName() const;
    // The "Host" line's value: the host, with ":" and the port unless the port is the scheme's
    // own (80 for http, 443 for https).
    std::string HostField() const;
    // The address rebuilt without credentials and fragment, for the cookie rules.
    std::string Url() const;
};

// What the client makes of an https address.
enum class HttpsAddresses {
    Refused, // "IOHandler value is not valid": the client has no TLS, as by default
    OverTls, // fetched over verified TLS (the program's --https)
};

// The scheme is what stands before "://"; http, https when taken, or any other scheme with a
// port (spoken as plain http) is taken. Raises "IOHandler value is not valid" for a refused https
// and an empty message for an address without "://" or with another scheme and no port (or a
// port that is not a number up to 65535). Credentials and the "#" fragment are dropped;
// backslashes count as "/".
HttpAddress ParseHttpAddress(const std::string& url, HttpsAddresses https = HttpsAddresses::Refused);
