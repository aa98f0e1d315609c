// A name server for the end-to-end tests that takes queries and never answers, as one that is
// reachable but silent: DNS on UDP port 53 of a loopback address, until its standard input closes.
//   silent_name_server FOLDER
// It writes FOLDER/address, the address it listens on, once it listens, and FOLDER/queried when
// the first query has arrived. Port 53 takes root.
#include "platform/FileDescriptor.h"
#include "platform/System.h"

#include <fstream>
#include <iostream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t DnsPort = 53;

// Bound to port 53 of the first address of 127.53.0.1 to 127.53.0.9 that is free, so that a name
// server of the machine's own on 127.0.0.1 or 127.0.0.53 does not stand in the way.
FileDescriptor BindSilentSocket(std::string& boundAddress)
{
    for (int last = 1; last <= 9; ++last) {
        FileDescriptor socket = System::Socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (!socket.IsOpen())
            System::ThrowError("socket");
        const std::string text = "127.53.0." + std::to_string(last);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(DnsPort);
        ::inet_pton(AF_INET, text.c_str(), &address.sin_addr);
        if (System::Bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            boundAddress = text;
            return socket;
        }
    }
    System::ThrowError("bind");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: silent_name_server FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::string address;
    const FileDescriptor socket = BindSilentSocket(address);
    std::ofstream(folder + "/address") << address;

    pollfd watched[2] = { { socket.Get(), POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
    bool queried = false;
    for (;;) {
        if (System::Poll(watched, std::nullopt) < 0)
            System::ThrowError("poll");
        std::byte received[512];
        if (watched[0].revents & POLLIN) {
            System::Receive(socket.Get(), received);
            if (!queried)
                std::ofstream(folder + "/queried") << "yes";
            queried = true;
        }
        // Serve until the test closes our standard input.
        if ((watched[1].revents & (POLLIN | POLLHUP)) && System::ReadSome(STDIN_FILENO, received) <= 0)
            return 0;
    }
}
