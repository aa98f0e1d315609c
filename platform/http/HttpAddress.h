// An address as the HTTP client takes it apart: where to connect and what to ask for.
#pragma once

#include <cstdint>
#include <string>

struct HttpAddress {
    std::string host; // as written in the address, the brackets of an IPv6 literal included
    std::uint16_t port { 80 };
    std::string target; // path and query; "/" when the address has no path

    // The host without the brackets of an IPv6 literal, for the name lookup.
    std::string HostName() const;
    // The "Host" line's value: the host, with ":" and the port unless the port is 80.
    std::string HostField() const;
    // The address rebuilt without credentials and fragment, for the cookie rules.
    std::string Url() const;
};

// The scheme is what stands before "://"; http, or any other scheme with a port, is taken.
// Raises "IOHandler value is not valid" for https and an empty message for an address without
// "://" or with another scheme and no port (or a port that is not a number up to 65535).
// Credentials and the "#" fragment are dropped; backslashes count as "/".
HttpAddress ParseHttpAddress(const std::string& url);
