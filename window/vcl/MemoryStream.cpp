/*
 * Keeps the stream's bytes either in a block of its own or in a mapping taken over whole by
 * Append. Any growth goes through Room, which first copies a held mapping into the block.
 */
#include "window/vcl/MemoryStream.h"

#include "window/links/SavedFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t SmallestCapacity = 64 * 1024;

}

void TMemoryStream::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    std::memcpy(Room(count).data(), data, count);
    Commit(count);
}

std::span<std::uint8_t> TMemoryStream::Room(std::size_t count)
{
    if (m_received.Size() > 0) {
        const SealedMapping received = std::move(m_received);
        // Back to zero because Write counts these bytes again through Commit.
        m_size = 0;
        Write(received.Data(), received.Size());
    }
    if (count > m_capacity - m_size) {
        // Keeps m_size + count from wrapping around.
        if (count > SIZE_MAX / 2 - m_size)
            throw std::bad_alloc();
        std::size_t capacity = std::max({ m_capacity * 2, m_size + count, SmallestCapacity });
        auto grown = static_cast<std::uint8_t*>(std::realloc(m_bytes.get(), capacity));
        if (!grown)
            throw std::bad_alloc();
        // realloc has already disposed of the old block, so it is let go without freeing; on
        // failure m_bytes still owns it.
        m_bytes.release();
        m_bytes.reset(grown);
        m_capacity = capacity;
    }
    return { m_bytes.get() + m_size, count };
}

void TMemoryStream::Append(SealedMapping bytes)
{
    if (m_size == 0)
        m_received = std::move(bytes);
    else
        Write(bytes.Data(), bytes.Size());
    m_size += m_received.Size();
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    SavedFile file(fileName);
    file.Write(Memory(), m_size);
    file.Close();
}
