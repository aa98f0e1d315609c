/*
 * Connects by trying a host's addresses in turn, then sends and receives over the connection.
 * Connect makes its descriptors non-blocking, so an operation is tried first and waits only when
 * the system cannot finish it at once. The waits go through the shared poll, which also watches
 * for termination, and system errors leave as SocketError exceptions.
 */
#include "net/Socket.h"

#include "net/SocketError.h"
#include "net/TerminableWait.h"
#include "platform/System.h"

#include <cerrno>
#include <utility>

#include <netdb.h>
#include <sys/socket.h>

namespace {

// 0 when connected, otherwise the error number. The socket does not block, so the attempt goes
// on in the background while it is waited for.
int ConnectTo(int fd, const addrinfo& address)
{
    if (System::Connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    // An attempt interrupted by a signal goes on in the background like one in progress, so it is
    // waited for and not started again.
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    WaitUntilReady(fd, POLLOUT, std::nullopt);
    // Writable only means that the attempt has ended; the pending error tells how.
    return System::PendingError(fd);
}

// What has arrived, received first and waited for only while nothing has.
std::optional<std::size_t> ReceiveBefore(int fd, std::span<std::uint8_t> buffer, System::Deadline deadline)
{
    for (;;) {
        const ssize_t received = System::Receive(fd, std::as_writable_bytes(buffer));
        // 0 is a result too: the peer has closed its side.
        if (received >= 0)
            return static_cast<std::size_t>(received);
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw SocketError(errno);
        if (!WaitUntilReady(fd, POLLIN, deadline))
            return std::nullopt;
    }
}

} // namespace

Socket Socket::Connect(HostLookup lookup, const std::string& host, std::uint16_t port)
{
    AddressList addresses = FindHostAddresses(lookup, host, port);
    // Reported when the address list is empty.
    int lastError = EHOSTUNREACH;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        Socket socket(System::Socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol));
        if (!socket.IsOpen()) {
            lastError = errno;
            continue;
        }
        lastError = ConnectTo(socket.m_fd.Get(), *address);
        if (lastError == 0)
            return socket;
    }
    throw SocketError(lastError);
}

bool Socket::WaitUntilReady(short events, System::Deadline deadline) const
{
    // The :: is needed, as the member hides the free function of the same name.
    return ::WaitUntilReady(m_fd.Get(), events, deadline);
}

void Socket::SendAll(std::string_view bytes)
{
    const auto waitUntilWritable = [this] { return WaitUntilReady(POLLOUT, std::nullopt); };
    if (!System::SendAll(m_fd.Get(), System::Bytes(bytes), waitUntilWritable))
        throw SocketError(errno);
}

std::size_t Socket::ReceiveSome(std::span<std::uint8_t> buffer)
{
    // Without a deadline the wait cannot time out, so there is a value to take.
    return *ReceiveBefore(m_fd.Get(), buffer, std::nullopt);
}

std::optional<std::size_t> Socket::ReceiveSomeWithin(std::span<std::uint8_t> buffer,
    std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so repeated waits share one limit.
    return ReceiveBefore(m_fd.Get(), buffer, System::After(limit));
}
