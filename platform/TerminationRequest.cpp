#include "platform/TerminationRequest.h"

#include "platform/System.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>

namespace {

// The pipe lives as long as the process: the handler may write to it at any moment.
int requestPipe[2] = { -1, -1 };

void OnTerminationSignal(int)
{
    // The signal may land between a failing call and the look at its errno.
    const int savedErrno = errno;
    const std::byte request {};
    // A full pipe needs no further byte: it is readable already.
    System::WriteAll(requestPipe[1], std::span(&request, 1));
    errno = savedErrno;
}

} // namespace

int InstallTerminationHandler()
{
    if (requestPipe[0] >= 0)
        return requestPipe[0];
    auto [readEnd, writeEnd] = System::Pipe(O_CLOEXEC | O_NONBLOCK);
    if (!readEnd.IsOpen())
        return -1;
    requestPipe[0] = readEnd.Release();
    requestPipe[1] = writeEnd.Release();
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

bool TerminationRequested()
{
    pollfd watched { requestPipe[0], POLLIN, 0 };
    return requestPipe[0] >= 0 && System::Poll(std::span(&watched, 1), System::After(std::chrono::milliseconds(0))) == 1;
}

void ClearTerminationRequest()
{
    std::byte requests[64];
    while (requestPipe[0] >= 0 && System::ReadSome(requestPipe[0], requests) > 0) {
    }
}

void TerminateWhenReadable(int descriptor)
{
    requestPipe[0] = descriptor;
}
