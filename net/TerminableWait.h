// The one wait of the HTTP client: a descriptor watched together with the termination pipe, so
// that log-off ends every wait of a GET (connecting, TLS, reading, writing, a name lookup) at once.
#pragma once

#include "platform/System.h"

// Waits until the descriptor is ready for the poll events; false when the deadline passes first,
// and no limit without one. A request to terminate the program ends the wait, and with it the
// GET, with the silent EAbort; a failed poll raises its socket error.
bool WaitUntilReady(int descriptor, short events, System::Deadline deadline);
