#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <cstdlib>

void PixelMemoryRelease::operator()(std::uint8_t* pixels) const
{
    std::free(pixels);
}

PixelMemory AllocatePixelMemory(std::size_t bytes)
{
    if (bytes < HugePageBytes)
        return PixelMemory(static_cast<std::uint8_t*>(std::malloc(bytes)));
    // Huge-page boundaries at both ends, and the kernel asked for transparent huge pages.
    const std::size_t reserved = (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    PixelMemory pixels(static_cast<std::uint8_t*>(std::aligned_alloc(HugePageBytes, reserved)));
    if (pixels)
        ::madvise(pixels.get(), reserved, MADV_HUGEPAGE);
    return pixels;
}
