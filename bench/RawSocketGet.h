// The floor of an HTTP GET from a local server: a plain socket loop that sends the request and
// reads the answer until the server closes, into memory kept from one GET to the next, as the
// program keeps the memory files it fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// Sends a GET of /chart.png over the connected socket and hands every piece that arrives to
// receive(), which returns where the next piece goes (it is first called with 0), until the
// server closes. Returns the bytes received; throws std::runtime_error when the request fails.
std::size_t ReadAnswer(int socket, const std::function<std::span<char>(std::size_t received)>& receive);

// One buffer that doubles in place (realloc) as pieces arrive, with no copy per piece, and is
// filled again from its start by the next answer, its pages kept.
class GrowingBuffer {
public:
    GrowingBuffer();
    // Where the next piece goes, once the last piece, received bytes long, is in.
    std::span<char> Next(std::size_t received);
    // From the start again.
    void Restart() { m_used = 0; }

private:
    std::unique_ptr<char, void (*)(void*)> m_buffer;
    std::size_t m_capacity;
    std::size_t m_used { 0 };
};

// Connects to 127.0.0.1 at the port and reads the whole answer into the buffer, from its start.
// Returns the bytes received; throws std::system_error when the connection fails.
std::size_t RawSocketGetAnswer(std::uint16_t port, GrowingBuffer& buffer);
