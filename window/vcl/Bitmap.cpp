/*
 * Keeps a 24-bit picture as a width, a height and a QImage that is null while either side is 0.
 * Pixels come from a fresh allocation or from a mapping the image takes over, and copies share
 * them until one side writes. A size change builds a second bitmap and then takes its image.
 */
#include "window/vcl/Bitmap.h"

#include "platform/Exceptions.h"
#include "window/vcl/BmpWriter.h"
#include "window/vcl/PixelMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr QImage::Format PixelFormat = QImage::Format_BGR888;
constexpr std::size_t BytesPerPixel = 3;
constexpr int WhiteByte = 0xFF;

}

// The source is left 0 by 0 with a null image, so it still counts as empty.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
    , m_image(std::exchange(other.m_image, QImage()))
{
}

TBitmap TBitmap::ToOverwrite(int width, int height)
{
    TBitmap bitmap;
    bitmap.m_width = std::max(width, 0);
    bitmap.m_height = std::max(height, 0);
    if (!bitmap.Empty()) {
        bitmap.m_image = AllocatePixelImage(bitmap.m_width, bitmap.m_height, PixelFormat);
        if (bitmap.m_image.isNull())
            throw Exception("Out of system resources");
    }
    return bitmap;
}

TBitmap TBitmap::OfRows(int width, int height, int rowBytes, SealedMapping rows)
{
    TBitmap bitmap;
    if (width <= 0 || height <= 0)
        return bitmap;
    bitmap.m_width = width;
    bitmap.m_height = height;
    // The image owns the mapping once it exists, and lets it go with its last copy. The rows are
    // read-only: a change copies them first.
    auto kept = std::make_unique<SealedMapping>(std::move(rows));
    bitmap.m_image = QImage(kept->Data(), width, height, rowBytes, PixelFormat,
        [](void* mapping) { delete static_cast<SealedMapping*>(mapping); }, kept.get());
    // Until the image is known to exist, kept owns the mapping, so raising here frees it.
    if (bitmap.m_image.isNull())
        throw Exception("Out of system resources");
    kept.release();
    return bitmap;
}

void TBitmap::SetWidth(int width)
{
    Resize(std::max(width, 0), m_height);
}

void TBitmap::SetHeight(int height)
{
    Resize(m_width, std::max(height, 0));
}

void TBitmap::Resize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    // Allocated before any member changes, so a raise leaves this bitmap as it was. On a new
    // bitmap, setting one side allocates nothing and only records it.
    TBitmap resized = ToOverwrite(width, height);
    if (!resized.Empty()) {
        const int keptRows = Empty() ? 0 : std::min(height, m_height);
        const std::size_t keptBytes = static_cast<std::size_t>(std::min(width, m_width)) * BytesPerPixel;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * BytesPerPixel;
        // Growing 2 by 2 to 3 by 3, rows 0 and 1 keep 6 bytes and get 3 white ones, and row 2 gets
        // 9 white.
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = resized.ScanLine(y);
            const std::size_t kept = y < keptRows ? keptBytes : 0;
            if (kept > 0)
                std::memcpy(row, m_image.constScanLine(y), kept);
            std::memset(row + kept, WhiteByte, rowBytes - kept);
        }
    }
    m_width = width;
    m_height = height;
    m_image = std::move(resized.m_image);
}

void TBitmap::CopyPicture(const TBitmap& source)
{
    if (&source == this)
        return;
    m_width = source.m_width;
    m_height = source.m_height;
    m_image = source.m_image;
}

void TBitmap::SaveToFile(const std::string& fileName) const
{
    WriteBmpFile(fileName, m_image);
}
