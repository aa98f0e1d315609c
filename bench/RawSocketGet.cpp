/*
 * Sends a fixed GET and reads until the connection ends, while the receive callback decides where
 * each piece lands. GrowingBuffer serves as such a callback's memory: Next() both records the last
 * piece and offers the space for the next.
 */
#include "bench/RawSocketGet.h"

#include "platform/LoopbackListener.h"
#include "platform/System.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

std::size_t ReadAnswer(int socket, const std::function<std::span<char>(std::size_t received)>& receive)
{
    static const std::string request = "GET /chart.png HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (!System::SendAll(socket, System::Bytes(request), [] { return false; }))
        throw std::runtime_error("send failed");
    std::size_t total = 0;
    std::span<char> space = receive(0);
    for (;;) {
        const ssize_t received = System::Receive(socket, std::as_writable_bytes(space));
        // Zero is the server's close and a negative value an error; both end the loop, so callers
        // compare the total with the size they expect.
        if (received <= 0)
            break;
        total += static_cast<std::size_t>(received);
        space = receive(static_cast<std::size_t>(received));
    }
    return total;
}

namespace {

constexpr std::size_t MinimumSpace = 64 << 10;

}

GrowingBuffer::GrowingBuffer() : m_buffer(static_cast<char*>(std::malloc(MinimumSpace)), std::free), m_capacity(MinimumSpace)
{
    if (!m_buffer)
        throw std::bad_alloc();
}

std::span<char> GrowingBuffer::Next(std::size_t received)
{
    m_used += received;
    // At least 64 KiB stay free for each read: from a capacity of 64 KiB, a first piece of 1000
    // bytes already doubles it to 128 KiB.
    if (m_capacity - m_used < MinimumSpace) {
        m_capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(m_buffer.get(), m_capacity));
        if (!grown)
            throw std::bad_alloc();
        // realloc has already disposed of the old block, so its pointer is dropped without being
        // freed.
        m_buffer.release();
        m_buffer.reset(grown);
    }
    return std::span<char>(m_buffer.get() + m_used, m_capacity - m_used);
}

std::size_t RawSocketGetAnswer(std::uint16_t port, GrowingBuffer& buffer)
{
    const FileDescriptor socket = ConnectToLoopback(port);
    buffer.Restart();
    return ReadAnswer(socket.Get(), [&](std::size_t received) { return buffer.Next(received); });
}
