// Memory for a picture's pixels: a large picture lies on huge pages, as a large bitmap's pixels
// do, so that its first use costs a few page faults instead of one for every 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct PixelMemoryRelease {
    void operator()(std::uint8_t* pixels) const;
};

using PixelMemory = std::unique_ptr<std::uint8_t[], PixelMemoryRelease>;

// Pictures of this many bytes and more lie on huge pages.
inline constexpr std::size_t HugePageBytes = std::size_t { 2 } << 20;

// Memory of `bytes` bytes (more than 0), not yet written; none when it cannot be had.
PixelMemory AllocatePixelMemory(std::size_t bytes);
