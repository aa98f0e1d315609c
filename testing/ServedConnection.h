// One connection as the scripted server talks on it: plain bytes on the socket, or TLS over them.
// Either waits through the server's own wait, which ends when the server stops.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

class ServedConnection {
public:
    // Waits until the socket shows one of the poll events; false when the server stops first.
    using Wait = std::function<bool(short events)>;

    virtual ~ServedConnection() = default;
    // What has arrived, waited for: the number of bytes, or 0 when the peer has closed, the
    // connection has failed or the server stops.
    virtual std::size_t ReceiveSome(std::span<char> buffer) = 0;
    // False when the connection fails or the server stops before every byte is sent.
    virtual bool SendAll(std::string_view bytes) = 0;
    // Ends the connection in the orderly way, before the socket is closed.
    virtual void EndOrderly() { }
};
