// A TCP listener on 127.0.0.1 at a port the system picks, for the servers of the tools and tests,
// a port there that refuses every connection, for the tests of a refused one, and a plain
// connection to a port there, for the clients of the tests and benchmarks.
#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>

struct LoopbackListener {
    FileDescriptor socket;
    std::uint16_t port { 0 };
};

// Raises std::system_error when the system refuses a step.
LoopbackListener ListenOnLoopback();

// Bound and never listened on: a connection to the port is refused for as long as the socket is
// open, and no other program can take the port meanwhile.
struct RefusingPort {
    FileDescriptor socket;
    std::uint16_t port { 0 };
};

// Raises std::system_error when the system refuses a step.
RefusingPort RefusingPortOnLoopback();

// A blocking connection to 127.0.0.1 at the port. Raises std::system_error when it fails.
FileDescriptor ConnectToLoopback(std::uint16_t port);
