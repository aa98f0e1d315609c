// A TCP listener on 127.0.0.1 at a port the system picks, for the servers of the tools and tests.
#pragma once

#include "FileDescriptor.h"

#include <cstdint>

struct LoopbackListener {
    FileDescriptor socket;
    std::uint16_t port { 0 };
};

// Raises std::system_error when the system refuses a step.
LoopbackListener ListenOnLoopback();
