#include "platform/FileDescriptor.h"

#include <cerrno>

#include <unistd.h>

int FileDescriptor::Close() noexcept
{
    const int descriptor = Release();
    // Linux releases the descriptor even when close fails, EINTR included: it is never retried.
    if (descriptor >= 0 && ::close(descriptor) != 0)
        return errno;
    return 0;
}
