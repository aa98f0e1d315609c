// How the HTTP client finds a host's addresses: getaddrinfo, or in tests a stand-in of the same
// shape, so that a failed lookup can be tested without the machine's resolver. Whatever it finds
// is released with freeaddrinfo.
#pragma once

struct addrinfo;

using HostLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** found);
