// A growable in-memory byte buffer that can be saved to a file byte for byte.
#pragma once

#include "ipc/SealedMemory.h"
#include "platform/GrowingBytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

class TMemoryStream final : public GrowingBytes {
public:
    std::size_t Size() const { return m_size; }
    const std::uint8_t* Memory() const { return m_received.Size() > 0 ? m_received.Data() : m_bytes.get(); }

    // Appends at the end; the buffer grows geometrically, so appending is amortised O(1).
    void Write(const void* data, std::size_t count);
    // Room for count more bytes at the end, for a reader to fill in place; Commit then adds the
    // bytes actually filled. Writing nothing in between keeps the room.
    std::span<std::uint8_t> Room(std::size_t count) override;
    void Commit(std::size_t count) override { m_size += count; }
    // Appends bytes that another process handed over in sealed memory: an empty stream takes them
    // as they lie, without a copy.
    void Append(SealedMapping bytes);

    // Creates or overwrites the file with exactly the stream's bytes.
    void SaveToFile(const std::string& fileName) const;

private:
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };

    // Grown with realloc: a large block moves by remapping its pages, not by copying and
    // touching fresh memory again.
    std::unique_ptr<std::uint8_t, FreeBytes> m_bytes;
    std::size_t m_size { 0 };
    std::size_t m_capacity { 0 };
    // Bytes taken as another process handed them over; they move into m_bytes once the stream
    // grows.
    SealedMapping m_received;
};
