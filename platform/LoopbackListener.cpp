/*
 * Makes IPv4 TCP sockets on the loopback address, each step that fails raising an error named
 * after its system call. A listener is built from a refusing port: that function binds and learns
 * the port, and listening on the same socket then opens it to connections. Connecting starts from
 * the same socket and address helpers.
 */
#include "platform/LoopbackListener.h"

#include "platform/System.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

sockaddr_in LoopbackAddress(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

FileDescriptor StreamSocket()
{
    FileDescriptor socket = System::Socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!socket.IsOpen())
        System::ThrowError("socket");
    return socket;
}

} // namespace

RefusingPort RefusingPortOnLoopback()
{
    FileDescriptor socket = StreamSocket();
    // Port 0 lets the system choose a free one.
    sockaddr_in address = LoopbackAddress(0);
    if (System::Bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        System::ThrowError("bind");
    // The bound address is read back into the same variable, which until then still holds port 0.
    socklen_t length = sizeof address;
    if (System::LocalAddress(socket.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
        System::ThrowError("getsockname");
    return { std::move(socket), ntohs(address.sin_port) };
}

LoopbackListener ListenOnLoopback()
{
    // The bound port refuses connections until the socket listens.
    RefusingPort bound = RefusingPortOnLoopback();
    if (System::Listen(bound.socket.Get(), 16) != 0)
        System::ThrowError("listen");
    return { std::move(bound.socket), bound.port };
}

FileDescriptor ConnectToLoopback(std::uint16_t port)
{
    FileDescriptor socket = StreamSocket();
    const sockaddr_in address = LoopbackAddress(port);
    if (System::Connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        System::ThrowError("connect");
    return socket;
}
