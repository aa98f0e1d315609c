// Stand-ins for the machine's resolver, so that tests of names never depend on what the machine
// would answer for them.
#pragma once

#include <string_view>

#include <netdb.h>

// The addresses of 127.0.0.1, where the tests' servers listen, as a lookup of a name gives them.
inline int LoopbackAddresses(const char* service, const addrinfo* hints, addrinfo** found)
{
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    return ::getaddrinfo("127.0.0.1", service, &numeric, found);
}

// Knows "localhost" alone, at 127.0.0.1.
inline int LocalhostOnly(const char* host, const char* service, const addrinfo* hints, addrinfo** found)
{
    return std::string_view(host) == "localhost" ? LoopbackAddresses(service, hints, found) : EAI_NONAME;
}
