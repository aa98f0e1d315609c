// Bytes that grow at their end as they are received: room for more is asked for, filled in place,
// and then what was filled is committed. An answer's body is received this way into a memory
// stream or a memory file, without a copy on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class GrowingBytes {
public:
    // Room for count more bytes at the end; raises std::bad_alloc when there is none.
    virtual std::span<std::uint8_t> Room(std::size_t count) = 0;
    // Adds the first count bytes of the room last given.
    virtual void Commit(std::size_t count) = 0;

protected:
    ~GrowingBytes() = default;
};
