// The incoming side of a connection, as the HTTP answer reader takes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Waits without limit for what arrives next and stores at least one byte of it; 0 means the
    // peer has closed the connection.
    virtual std::size_t ReceiveSome(std::span<std::uint8_t> buffer) = 0;
    // As ReceiveSome, but gives up with nothing when no byte arrives within the limit.
    virtual std::optional<std::size_t> ReceiveSomeWithin(std::span<std::uint8_t> buffer,
        std::chrono::milliseconds limit) = 0;
};
