// Socket failures as the user sees them: "Socket Error # n", CR LF and a short description, where
// n is the Windows Sockets number that stands for the system's error.
#pragma once

#include "platform/Exceptions.h"

// A system error number (errno) of a socket call.
Exception SocketError(int systemError);
// A failed name lookup: getaddrinfo's result, and errno for its EAI_SYSTEM.
Exception ResolverError(int resolverError, int systemError);
