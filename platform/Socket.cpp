/*
 * Connects a stream socket to a named host and moves bytes over it. Connect turns the host into a
 * list of addresses through the lookup it is given, tries them in order and returns a Socket that
 * owns the first descriptor to connect. Calls interrupted by a signal are repeated or waited out;
 * other failures are thrown, as ResolverError for the lookup and SocketError for the rest.
 */
#include "Socket.h"

#include "SocketError.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

AddressList Resolve(HostLookup lookup, const std::string& host, std::uint16_t port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int result = lookup(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    // For a lookup that behaves as getaddrinfo does, errno carries the cause only when the result
    // is EAI_SYSTEM.
    if (result != 0)
        throw ResolverError(result, errno);
    return AddressList(found, &::freeaddrinfo);
}

// 0 when connected, otherwise the error number. A signal does not abandon the attempt: the
// connection goes on in the background and is waited for.
int ConnectTo(int fd, const addrinfo& address)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINTR)
        return errno;
    pollfd writable { fd, POLLOUT, 0 };
    while (::poll(&writable, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    // Writable means only that the attempt has ended, well or badly; SO_ERROR tells which.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

Socket Socket::Connect(HostLookup lookup, const std::string& host, std::uint16_t port)
{
    AddressList addresses = Resolve(lookup, host, port);
    // Thrown as it stands only when the list is empty. Otherwise the last address tried decides:
    // ECONNREFUSED from the first and ETIMEDOUT from the second throws ETIMEDOUT.
    int lastError = EHOSTUNREACH;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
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

Socket::Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten without this.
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
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            throw SocketError(errno);
        }
        // The kernel may take less than was offered: if it takes 4 bytes of 10, the next round
        // sends the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::size_t Socket::ReceiveSome(std::span<std::uint8_t> buffer)
{
    for (;;) {
        ssize_t received = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (received >= 0)
            return static_cast<std::size_t>(received);
        if (errno != EINTR)
            throw SocketError(errno);
    }
}

std::optional<std::size_t> Socket::ReceiveSomeWithin(std::span<std::uint8_t> buffer,
    std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    pollfd readable { m_fd, POLLIN, 0 };
    for (;;) {
        // Counted anew after each signal, so that interruptions do not lengthen the wait. Rounding
        // up turns 0.4 ms into 1 ms, where rounding down would give 0 and end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        int ready = ::poll(&readable, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        // A hang-up or a socket error also counts as ready, and the receive then returns 0 or
        // throws.
        if (ready > 0)
            return ReceiveSome(buffer);
        if (ready == 0)
            return std::nullopt;
        if (errno != EINTR)
            throw SocketError(errno);
    }
}
