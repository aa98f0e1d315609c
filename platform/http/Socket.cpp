/*
 * Opens TCP connections and moves bytes over sockets that do not block. Connecting, sending and
 * receiving are tried at once, and only when the kernel cannot finish do they wait in
 * WaitUntilReady, where a request to terminate is noticed too. A Socket owns its descriptor, with
 * -1 for none, and system failures are thrown as SocketError.
 */
#include "platform/http/Socket.h"

#include "platform/Exceptions.h"
#include "platform/http/SocketError.h"
#include "platform/TerminationRequest.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

AddressList Resolve(HostLookup lookup, const std::string& host, std::uint16_t port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int result = lookup(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    // errno goes along because EAI_SYSTEM leaves the actual cause there.
    if (result != 0)
        throw ResolverError(result, errno);
    return AddressList(found, &::freeaddrinfo);
}

// Waits until the socket is ready for the events; false when the deadline passes first, and no
// limit without one. The termination pipe is watched beside the socket, and a request to
// terminate ends the wait, and with it the GET, with the silent EAbort.
bool WaitUntilReady(int fd, short events, std::optional<Clock::time_point> deadline)
{
    pollfd watched[2] = { { fd, events, 0 }, { TerminationRequestDescriptor(), POLLIN, 0 } };
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of spinning with 0. A deadline already
            // past is clamped to 0, since a negative timeout would wait without limit.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        int ready = ::poll(watched, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw SocketError(errno);
        }
        // Looked at before the socket's own result, so a request to terminate wins even when data
        // is ready.
        if (watched[1].revents & POLLIN)
            throw EAbort();
        return ready > 0;
    }
}

// 0 when connected, otherwise the error number. The socket does not block, so the attempt goes
// on in the background while it is waited for.
int ConnectTo(int fd, const addrinfo& address)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    // After EINTR the attempt goes on as after EINPROGRESS, and both are waited for below.
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    WaitUntilReady(fd, POLLOUT, std::nullopt);
    int error = 0;
    socklen_t length = sizeof error;
    // Readiness means only that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// Gives 0 when the peer has closed and nullopt when the deadline passes. Receiving comes before
// waiting, so bytes already there are returned even after the deadline.
std::optional<std::size_t> ReceiveBefore(int fd, std::span<std::uint8_t> buffer, std::optional<Clock::time_point> deadline)
{
    for (;;) {
        ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received >= 0)
            return static_cast<std::size_t>(received);
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitUntilReady(fd, POLLIN, deadline))
                return std::nullopt;
        } else if (errno != EINTR) {
            throw SocketError(errno);
        }
    }
}

} // namespace

Socket Socket::Connect(HostLookup lookup, const std::string& host, std::uint16_t port)
{
    AddressList addresses = Resolve(lookup, host, port);
    // Thrown as it stands when the list is empty; otherwise the last address's failure replaces
    // it.
    int lastError = EHOSTUNREACH;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol));
        if (!socket.IsOpen()) {
            lastError = errno;
            continue;
        }
        lastError = ConnectTo(socket.m_fd, *address);
        if (lastError == 0)
            return socket;
    }
    throw SocketError(lastError);
}

Socket::~Socket()
{
    Close();
}

// The source is left at -1, so its destructor closes nothing.
Socket::Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void Socket::Close() noexcept
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

void Socket::SendAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone away is an error to report, not a SIGPIPE.
        ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // The kernel may take only a part: when 600 of 1000 bytes are sent, the next round offers
        // the remaining 400.
        if (sent >= 0)
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            WaitUntilReady(m_fd, POLLOUT, std::nullopt);
        else if (errno != EINTR)
            throw SocketError(errno);
    }
}

std::size_t Socket::ReceiveSome(std::span<std::uint8_t> buffer)
{
    // Without a deadline the wait cannot time out, so there is always a value to dereference.
    return *ReceiveBefore(m_fd, buffer, std::nullopt);
}

std::optional<std::size_t> Socket::ReceiveSomeWithin(std::span<std::uint8_t> buffer,
    std::chrono::milliseconds limit)
{
    return ReceiveBefore(m_fd, buffer, Clock::now() + limit);
}
