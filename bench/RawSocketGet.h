// The floor of an HTTP GET from a local server: a plain socket loop that sends the request and
// reads the answer until the server closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// Connects to 127.0.0.1 at the port, sends a GET of /chart.png and hands every piece that
// arrives to receive(), which returns where the next piece goes (it is first called with 0),
// until the server closes. Returns the bytes received; throws std::system_error when the
// connection fails and std::runtime_error when the request does.
std::size_t ReadUntilClose(std::uint16_t port, const std::function<std::span<char>(std::size_t received)>& receive);

// One buffer that doubles in place (realloc) as pieces arrive, with no copy per piece.
class GrowingBuffer {
public:
    GrowingBuffer();
    // Where the next piece goes, once the last piece, received bytes long, is in.
    std::span<char> Next(std::size_t received);

private:
    std::unique_ptr<char, void (*)(void*)> m_buffer;
    std::size_t m_capacity;
    std::size_t m_used { 0 };
};

// The whole answer into a GrowingBuffer. Returns the bytes received.
std::size_t RawSocketGetAnswer(std::uint16_t port);
