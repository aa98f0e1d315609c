// SIGTERM, the signal of log-off and shut-down, as a request to end the program. The handler only
// writes a byte to a pipe; the event loop and every wait of the HTTP client watch the pipe's read
// end. So a request is seen whichever thread the signal lands on, and also when it lands just
// before a wait begins.
#pragma once

// Makes the pipe and installs the handler, once per process; later calls do nothing. Returns the
// pipe's read end, or -1 when no pipe could be made (SIGTERM then keeps its default action).
int InstallTerminationHandler();
// The pipe's read end, readable while a termination is requested; -1 before the handler is
// installed.
int TerminationRequestDescriptor();
// Whether a termination is requested and not yet taken out of the pipe.
bool TerminationRequested();
// Takes the requests out of the pipe, so that one signal ends one loop and not every later one.
void ClearTerminationRequest();
// For a process without the handler, whose work ends when the one that started it goes: from now
// on, every wait that watches for a termination request ends once the descriptor is readable.
void TerminateWhenReadable(int descriptor);
