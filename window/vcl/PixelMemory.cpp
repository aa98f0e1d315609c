#include "window/vcl/PixelMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Pictures of this many bytes and more lie on huge pages.
constexpr std::size_t HugePageBytes = std::size_t { 2 } << 20;

}

QImage AllocatePixelImage(int width, int height, QImage::Format format)
{
    // Qt's own row layout: each row a whole number of 32-bit words.
    const auto bitsPerPixel = static_cast<std::size_t>(QImage::toPixelFormat(format).bitsPerPixel());
    const auto rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
    const auto bytes = rowBytes * static_cast<std::size_t>(height);
    // A smaller picture keeps Qt's own allocation: taken from malloc here instead, a 640 x 300
    // chart's pixels made the heap shrink and grow again at every rotation step, a page fault for
    // every 4 KiB of it.
    if (bytes < HugePageBytes)
        return QImage(width, height, format);
    // Huge-page boundaries at both ends, and the kernel asked for transparent huge pages.
    const std::size_t reserved = (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    void* pixels = std::aligned_alloc(HugePageBytes, reserved);
    if (!pixels)
        return QImage();
    ::madvise(pixels, reserved, MADV_HUGEPAGE);
    return QImage(static_cast<uchar*>(pixels), width, height, static_cast<qsizetype>(rowBytes), format,
        [](void* memory) { std::free(memory); }, pixels);
}
