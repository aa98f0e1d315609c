/*
 * Both ends of a memory file shared between processes. The writer maps a memfd, gives out room
 * past the committed bytes, and either seals the file for good and hands it over, or seals it
 * against shrinking and fills it again after a Clear or Release. The receiver checks seals and
 * size, maps the bytes read-only and holds them in a view that runs its callback when it lets go.
 */
#include "ipc/SealedMemory.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t SmallestCapacity = 64 * 1024;
constexpr int SealsAgainstAnyChange = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

} // namespace

MemoryFileWriter::MemoryFileWriter(std::size_t largest)
    : m_file(::memfd_create("chartulo", MFD_CLOEXEC | MFD_ALLOW_SEALING))
    , m_largest(largest)
{
    if (!m_file.IsOpen())
        throw std::bad_alloc();
}

MemoryFileWriter::~MemoryFileWriter()
{
    if (m_mapping)
        ::munmap(m_mapping, m_capacity);
}

// Gives room after the committed bytes, which count only once Commit adds them. Growing may move
// the mapping, so a span from an earlier call must not be used after this one. Both subtractions
// rely on m_size staying within m_capacity, and that within m_largest.
std::span<std::uint8_t> MemoryFileWriter::Room(std::size_t count)
{
    if (count > m_capacity - m_size) {
        if (count > m_largest - m_size)
            throw std::bad_alloc();
        // Powers of two, so that a file of a round size (a 64 MiB body) takes no more than that.
        const std::size_t capacity = std::min({ std::max({ std::bit_ceil(m_size + count), m_capacity * 2, SmallestCapacity }), m_largest });
        // A file sealed against shrinking may be larger already, from before a release.
        if (capacity > m_fileSize && ::ftruncate(m_file.Get(), static_cast<off_t>(capacity)) != 0)
            throw std::bad_alloc();
        // Recorded before mapping, so that it stays true if the mapping fails. After a Release of
        // a 1 MiB file, a request for 100 bytes maps 64 KiB and leaves the file's size alone.
        m_fileSize = std::max(m_fileSize, capacity);
        void* grown = m_mapping ? ::mremap(m_mapping, m_capacity, capacity, MREMAP_MAYMOVE)
                                : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, m_file.Get(), 0);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        m_mapping = static_cast<std::uint8_t*>(grown);
        m_capacity = capacity;
    }
    return { m_mapping + m_size, count };
}

FileDescriptor MemoryFileWriter::Seal()
{
    // The file can be sealed against writing only once no shared mapping could write it.
    if (m_mapping)
        ::munmap(std::exchange(m_mapping, nullptr), std::exchange(m_capacity, 0));
    // Cut first, because F_SEAL_SHRINK would refuse it afterwards; F_SEAL_SEAL then fixes the set
    // of seals.
    if (::ftruncate(m_file.Get(), static_cast<off_t>(m_size)) != 0
        || ::fcntl(m_file.Get(), F_ADD_SEALS, SealsAgainstAnyChange | F_SEAL_SEAL) != 0)
        throw std::bad_alloc();
    return std::move(m_file);
}

// MADV_REMOVE frees the pages through the mapping, so it comes before munmap. m_fileSize is kept,
// as the file's length does not change.
void MemoryFileWriter::Release()
{
    m_size = 0;
    if (!m_mapping)
        return;
    ::madvise(m_mapping, m_capacity, MADV_REMOVE);
    ::munmap(std::exchange(m_mapping, nullptr), std::exchange(m_capacity, 0));
}

void MemoryFileWriter::SealAgainstShrinking()
{
    if (::fcntl(m_file.Get(), F_ADD_SEALS, F_SEAL_SHRINK) != 0)
        throw std::bad_alloc();
}

std::optional<struct stat> CheckSealedFile(int descriptor, std::size_t size, Sealed sealed)
{
    const int asked = sealed == Sealed::AgainstShrinking ? F_SEAL_SHRINK : SealsAgainstAnyChange;
    struct stat status {};
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    // A descriptor without seal support fails F_GET_SEALS. The size is read after the shrink seal
    // is seen, so it cannot drop later and leave mapped pages without a file behind them.
    if (seals < 0 || (seals & asked) != asked || ::fstat(descriptor, &status) != 0
        || static_cast<std::size_t>(status.st_size) < size)
        return std::nullopt;
    return status;
}

std::shared_ptr<const std::uint8_t> MapForReading(int descriptor, std::size_t size)
{
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    if (data == MAP_FAILED)
        return nullptr;
    // Every page is read soon: mapped in one call rather than one fault each.
    ::madvise(data, size, MADV_POPULATE_READ);
    // The deleter carries the size because munmap needs the mapped length.
    return { static_cast<const std::uint8_t*>(data), [size](const std::uint8_t* mapped) {
                ::munmap(const_cast<std::uint8_t*>(mapped), size);
            } };
}

SealedMapping::SealedMapping(std::shared_ptr<const std::uint8_t> mapping, std::size_t size, std::function<void()> release)
    : m_mapping(std::move(mapping))
    , m_size(size)
    , m_release(std::move(release))
{
}

std::optional<SealedMapping> SealedMapping::Map(int descriptor, std::size_t size, Sealed sealed, std::function<void()> release)
{
    if (!CheckSealedFile(descriptor, size, sealed))
        return std::nullopt;
    // mmap refuses a length of 0; the empty view still carries the callback, so the file is given
    // back all the same.
    if (size == 0)
        return SealedMapping(nullptr, 0, std::move(release));
    std::shared_ptr<const std::uint8_t> mapping = MapForReading(descriptor, size);
    if (!mapping)
        return std::nullopt;
    return SealedMapping(std::move(mapping), size, std::move(release));
}

SealedMapping::~SealedMapping()
{
    Release();
}

// The callback is exchanged for an empty one, as a moved-from std::function may still hold its
// target and would run twice.
SealedMapping::SealedMapping(SealedMapping&& other) noexcept
    : m_mapping(std::move(other.m_mapping))
    , m_size(std::exchange(other.m_size, 0))
    , m_release(std::exchange(other.m_release, {}))
{
}

SealedMapping& SealedMapping::operator=(SealedMapping&& other) noexcept
{
    if (this != &other) {
        Release();
        m_mapping = std::move(other.m_mapping);
        m_size = std::exchange(other.m_size, 0);
        m_release = std::exchange(other.m_release, {});
    }
    return *this;
}

void SealedMapping::Release() noexcept
{
    // Let go before the callback, which may tell the filler to write again. The callback is
    // emptied before it runs, so it runs once; an exception from it would end the program.
    m_mapping.reset();
    m_size = 0;
    if (m_release)
        std::exchange(m_release, {})();
}
