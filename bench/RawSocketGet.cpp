#include "bench/RawSocketGet.h"

#include "tools/loopback/FileDescriptor.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::size_t ReadUntilClose(std::uint16_t port, const std::function<std::span<char>(std::size_t received)>& receive)
{
    static const std::string request = "GET /chart.png HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const FileDescriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (!socket.Valid() || ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::send(socket.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("connect or send failed");
    std::size_t total = 0;
    std::span<char> space = receive(0);
    for (;;) {
        const ssize_t received = ::recv(socket.Get(), space.data(), space.size(), 0);
        if (received <= 0)
            break;
        total += static_cast<std::size_t>(received);
        space = receive(static_cast<std::size_t>(received));
    }
    return total;
}

std::size_t RawSocketGetAnswer(std::uint16_t port)
{
    constexpr std::size_t MinimumSpace = 64 << 10;
    std::size_t capacity = MinimumSpace;
    std::size_t used = 0;
    std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(std::malloc(capacity)), std::free);
    return ReadUntilClose(port, [&](std::size_t received) {
        used += received;
        if (capacity - used < MinimumSpace) {
            capacity *= 2;
            char* grown = static_cast<char*>(std::realloc(buffer.get(), capacity));
            if (!grown)
                throw std::bad_alloc();
            buffer.release();
            buffer.reset(grown);
        }
        return std::span<char>(buffer.get() + used, capacity - used);
    });
}
