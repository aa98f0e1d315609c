// Memory that one process fills and hands to another: a memory file (memfd), sealed so that what
// the receiver maps stays there while the filler lives on. A file handed over for good is sealed
// against every change. A file lent is sealed against shrinking alone: the filler fills it again
// once the receiver gives it back, so that its pages are reused instead of faulted in afresh at
// every answer. Meanwhile a filler that breaks its word can change the bytes, never the size, and
// the receiver reads nothing from them but bytes: pixels and a file's content.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/GrowingBytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include <sys/stat.h>

// The filling side: a memory file mapped for writing, grown as it is filled, up to its largest
// size.
class MemoryFileWriter final : public GrowingBytes {
public:
    // Raises std::bad_alloc when the file cannot be made.
    explicit MemoryFileWriter(std::size_t largest = SIZE_MAX);
    ~MemoryFileWriter();
    MemoryFileWriter(const MemoryFileWriter&) = delete;
    MemoryFileWriter& operator=(const MemoryFileWriter&) = delete;

    std::span<std::uint8_t> Room(std::size_t count) override;
    void Commit(std::size_t count) override { m_size += count; }
    std::size_t Size() const { return m_size; }
    // The bytes the file holds room for, committed or not.
    std::size_t Capacity() const { return m_capacity; }

    // Cuts the file to the bytes committed, seals it against every change, and hands it over; the
    // writer is used up. Raises std::bad_alloc when the file cannot be sealed.
    FileDescriptor Seal();

    // For a file that is lent and filled again: sealed against shrinking, once; raises
    // std::bad_alloc when it cannot be. Its descriptor, to lend. Starts it over, its pages kept.
    void SealAgainstShrinking();
    int Descriptor() const { return m_file.Get(); }
    void Clear() { m_size = 0; }
    // Starts it over and gives its pages back to the system; a file sealed against shrinking keeps
    // its size, holding nothing.
    void Release();

private:
    FileDescriptor m_file;
    std::size_t m_largest;
    std::uint8_t* m_mapping { nullptr };
    std::size_t m_capacity { 0 };
    std::size_t m_fileSize { 0 };
    std::size_t m_size { 0 };
};

// What a receiver asks of a file before it maps it.
enum class Sealed {
    AgainstShrinking, // a lent file
    AgainstAnyChange, // a file handed over for good
};

// Whether the file has the seals asked for and at least `size` bytes; its status when it has.
std::optional<struct stat> CheckSealedFile(int descriptor, std::size_t size, Sealed sealed);

// The receiving side: the first bytes of a memory file, mapped for reading. The receiver reads
// them where they lie and copies them to change them.
class SealedMapping {
public:
    SealedMapping() = default;
    // A view of the mapping's first `size` bytes (MapForReading), which holds the mapping while it
    // lasts; `release`, when given, is called once the view has let it go.
    SealedMapping(std::shared_ptr<const std::uint8_t> mapping, std::size_t size, std::function<void()> release);
    ~SealedMapping();
    SealedMapping(SealedMapping&& other) noexcept;
    SealedMapping& operator=(SealedMapping&& other) noexcept;
    SealedMapping(const SealedMapping&) = delete;
    SealedMapping& operator=(const SealedMapping&) = delete;

    // Maps the first `size` bytes of the file when it is a memory file with the seals asked for
    // and at least `size` bytes long; nullopt otherwise. A size of 0 maps nothing. `release` is
    // called once the mapping has gone.
    static std::optional<SealedMapping> Map(int descriptor, std::size_t size, Sealed sealed,
        std::function<void()> release = {});

    const std::uint8_t* Data() const { return m_mapping.get(); }
    std::size_t Size() const { return m_size; }

private:
    void Release() noexcept;

    std::shared_ptr<const std::uint8_t> m_mapping;
    std::size_t m_size { 0 };
    std::function<void()> m_release;
};

// The first bytes of a memory file, mapped for reading; unmapped with the last view of them.
std::shared_ptr<const std::uint8_t> MapForReading(int descriptor, std::size_t size);
