// Memory that one process fills and hands to another: a memory file (memfd) that the filler seals
// against writing, growing and shrinking before it lets go of it, so that the receiver can map it
// and read it while the filler lives on, without a copy and without the filler changing a byte.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/GrowingBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The filling side: a memory file mapped for writing, grown as it is filled.
class MemoryFileWriter final : public GrowingBytes {
public:
    // Raises std::bad_alloc when the file cannot be made.
    MemoryFileWriter();
    ~MemoryFileWriter();
    MemoryFileWriter(const MemoryFileWriter&) = delete;
    MemoryFileWriter& operator=(const MemoryFileWriter&) = delete;

    std::span<std::uint8_t> Room(std::size_t count) override;
    void Commit(std::size_t count) override { m_size += count; }
    std::size_t Size() const { return m_size; }

    // Cuts the file to the bytes committed, seals it, and hands it over; the writer is used up.
    // Raises std::bad_alloc when the file cannot be sealed.
    FileDescriptor Seal();

private:
    FileDescriptor m_file;
    std::uint8_t* m_mapping { nullptr };
    std::size_t m_capacity { 0 };
    std::size_t m_size { 0 };
};

// The receiving side: a sealed memory file mapped copy-on-write, so that it can be read, and even
// written, as the receiver's own memory, while the file stays as it was sealed.
class SealedMapping {
public:
    SealedMapping() = default;
    ~SealedMapping();
    SealedMapping(SealedMapping&& other) noexcept;
    SealedMapping& operator=(SealedMapping&& other) noexcept;
    SealedMapping(const SealedMapping&) = delete;
    SealedMapping& operator=(const SealedMapping&) = delete;

    // Maps the file when it is a memory file sealed against writing, growing and shrinking and
    // holds exactly `size` bytes; nullopt otherwise. A size of 0 maps nothing.
    static std::optional<SealedMapping> Map(int descriptor, std::size_t size);

    std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    std::uint8_t* m_data { nullptr };
    std::size_t m_size { 0 };
};
