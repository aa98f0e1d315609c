// The floor of an HTTP GET from a local server: a plain socket loop that sends the request and
// reads the answer until the server closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Connects to 127.0.0.1 at the port, sends a GET of /chart.png and hands every piece that
// arrives to receive(), which returns where the next piece goes (it is first called with 0),
// until the server closes. Returns the bytes received; throws std::system_error when the
// connection fails and std::runtime_error when the request does.
std::size_t ReadUntilClose(std::uint16_t port, const std::function<std::span<char>(std::size_t received)>& receive);

// The whole answer into one buffer that doubles in place (realloc), with no copy per piece.
// Returns the bytes received.
std::size_t RawSocketGetAnswer(std::uint16_t port);
