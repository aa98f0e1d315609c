#include "platform/TerminationRequest.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int requestPipe[2] = { -1, -1 };

void OnTerminationSignal(int)
{
    // The signal may land between a failing call and the look at its errno.
    const int savedErrno = errno;
    const char byte = 0;
    // A full pipe needs no further byte: it is readable already.
    [[maybe_unused]] ssize_t written = ::write(requestPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

int InstallTerminationHandler()
{
    if (requestPipe[0] >= 0)
        return requestPipe[0];
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // No wait relies on being interrupted, for each watches the pipe; restarting spares the other
    // blocking calls (the toolkit's, the file writes) an EINTR they need not expect.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    return requestPipe[0];
}

int TerminationRequestDescriptor()
{
    return requestPipe[0];
}

void ClearTerminationRequest()
{
    char bytes[64];
    while (requestPipe[0] >= 0 && ::read(requestPipe[0], bytes, sizeof bytes) > 0) {
    }
}
