/*
 * Polls a descriptor together with the termination pipe and turns the outcome into a result or an
 * exception.
 */
#include "net/TerminableWait.h"

#include "net/SocketError.h"
#include "platform/Exceptions.h"
#include "platform/TerminationRequest.h"

#include <cerrno>

bool WaitUntilReady(int descriptor, short events, System::Deadline deadline)
{
    pollfd watched[2] = { { descriptor, events, 0 }, { TerminationRequestDescriptor(), POLLIN, 0 } };
    const int ready = System::Poll(watched, deadline);
    if (ready < 0)
        throw SocketError(errno);
    // Checked before the result, so termination wins over a ready descriptor.
    if (watched[1].revents & POLLIN)
        throw EAbort();
    return ready > 0;
}
