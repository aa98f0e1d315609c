#include "ipc/LentFileMappings.h"

#include <algorithm>
#include <iterator>
#include <utility>

std::optional<SealedMapping> LentFileMappings::View(int descriptor, std::size_t size, std::function<void()> giveBack)
{
    const std::optional<struct stat> status = CheckSealedFile(descriptor, size, Sealed::AgainstShrinking);
    if (!status)
        return std::nullopt;
    if (size == 0)
        return SealedMapping(nullptr, 0, std::move(giveBack));
    const auto fileSize = static_cast<std::size_t>(status->st_size);
    if (fileSize > LargestKept) {
        std::shared_ptr<const std::uint8_t> mapping = MapForReading(descriptor, size);
        if (!mapping)
            return std::nullopt;
        return SealedMapping(std::move(mapping), size, std::move(giveBack));
    }
    // A file is known by its inode, whatever number its filler gives it: a mapping keeps its file,
    // and so its inode, from being reused for another.
    auto kept = std::find_if(m_kept.begin(), m_kept.end(),
        [&](const Kept& mapping) { return mapping.device == status->st_dev && mapping.inode == status->st_ino; });
    if (kept != m_kept.end() && kept->size < size) {
        m_kept.erase(kept);
        kept = m_kept.end();
    }
    if (kept == m_kept.end()) {
        // The whole file, so that a later loan with more bytes in it needs no new mapping.
        std::shared_ptr<const std::uint8_t> mapping = MapForReading(descriptor, fileSize);
        if (!mapping)
            return std::nullopt;
        if (m_kept.size() == MostKept)
            m_kept.erase(m_kept.begin());
        m_kept.push_back(Kept { status->st_dev, status->st_ino, fileSize, std::move(mapping) });
    } else {
        std::rotate(kept, std::next(kept), m_kept.end());
    }
    // The view holds the mapping too: it stays while the view is used, kept or not.
    return SealedMapping(m_kept.back().mapping, size, std::move(giveBack));
}
