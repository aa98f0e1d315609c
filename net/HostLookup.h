// How the HTTP client finds a host's addresses: getaddrinfo, or in tests a stand-in of the same
// shape, so that a lookup can be tested without the machine's resolver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

using HostLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** found);

struct FreeAddresses {
    void operator()(addrinfo* addresses) const;
};
// What a lookup found, released with freeaddrinfo.
using AddressList = std::unique_ptr<addrinfo, FreeAddresses>;

// The addresses of the host for a TCP connection to the port. An address in digits is read at
// once. A name is looked up on a thread of its own while this one waits for it and for a request
// to terminate the program, which ends the wait with EAbort: a name server that never answers
// cannot hold off log-off. The lookup left behind then ends by itself, when the resolver answers
// or gives up, and releases what it found. A failed lookup raises ResolverError.
AddressList FindHostAddresses(HostLookup lookup, const std::string& host, std::uint16_t port);
