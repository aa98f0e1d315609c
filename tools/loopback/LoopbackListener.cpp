#include "tools/loopback/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void ThrowSystemError(const char* what)
{
    // errno is read here, before unwinding closes the socket and can change it.
    throw std::system_error(errno, std::generic_category(), what);
}

}

RefusingPort RefusingPortOnLoopback()
{
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Valid())
        ThrowSystemError("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ThrowSystemError("bind");
    socklen_t length = sizeof address;
    if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ThrowSystemError("getsockname");
    return { std::move(socket), ntohs(address.sin_port) };
}

LoopbackListener ListenOnLoopback()
{
    // The bound port refuses connections until the socket listens.
    RefusingPort bound = RefusingPortOnLoopback();
    if (::listen(bound.socket.Get(), 16) != 0)
        ThrowSystemError("listen");
    return { std::move(bound.socket), bound.port };
}
