/*
 * Keeps a picture in a QImage beside its own width, height and pixel format, and resizes,
 * converts, shares and copies it. Resize, SetPixelFormat and CopyPicture build the new image apart
 * and store it only once it exists, so an allocation failure raises an exception and leaves the
 * bitmap unchanged. Sharing rests on QImage's copy-on-write: constScanLine reads shared pixels,
 * while scanLine first gives the image its own copy.
 */
#include "vcl/Bitmap.h"

#include "platform/Exceptions.h"
#include "vcl/BmpWriter.h"
#include "vcl/PixelMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// White is all bits set in both the 24-bit and the 5-6-5 layout.
constexpr int WhiteByte = 0xFF;

std::size_t BytesOf(int pixels, int bitsPerPixel)
{
    return static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bitsPerPixel / 8);
}

QImage::Format ImageFormatOf(TPixelFormat format)
{
    // pfDevice and pf24bit share one layout, so switching between them converts no pixels.
    return format == TPixelFormat::pf16bit ? QImage::Format_RGB16 : QImage::Format_BGR888;
}

}

// The canvas is not taken over: its default initializer ties it to the new bitmap. The source is
// left 0 x 0 and keeps its format.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
    , m_pixelFormat(other.m_pixelFormat)
    , m_image(std::exchange(other.m_image, QImage()))
{
}

TBitmap TBitmap::ToOverwrite(int width, int height, TPixelFormat format)
{
    TBitmap bitmap;
    bitmap.m_pixelFormat = format;
    bitmap.m_width = std::max(width, 0);
    bitmap.m_height = std::max(height, 0);
    if (!bitmap.Empty()) {
        bitmap.m_image = AllocatePixelImage(bitmap.m_width, bitmap.m_height, bitmap.ImageFormat());
        if (bitmap.m_image.isNull())
            throw Exception("Out of system resources");
    }
    return bitmap;
}

TBitmap TBitmap::OfRows(int width, int height, int rowBytes, SealedMapping rows)
{
    TBitmap bitmap;
    bitmap.m_pixelFormat = TPixelFormat::pf24bit;
    if (width <= 0 || height <= 0)
        return bitmap;
    bitmap.m_width = width;
    bitmap.m_height = height;
    // The image owns the mapping once it exists, and lets it go with its last copy. The rows are
    // read-only: a change copies them first.
    auto kept = std::make_unique<SealedMapping>(std::move(rows));
    bitmap.m_image = QImage(kept->Data(), width, height, rowBytes, QImage::Format_BGR888,
        [](void* mapping) { delete static_cast<SealedMapping*>(mapping); }, kept.get());
    if (bitmap.m_image.isNull())
        throw Exception("Out of system resources");
    // Released only after the null check: until then the unique_ptr frees the mapping if the
    // exception is thrown; from here the image's cleanup function does.
    kept.release();
    return bitmap;
}

QImage::Format TBitmap::ImageFormat() const
{
    return ImageFormatOf(m_pixelFormat);
}

void TBitmap::SetWidth(int width)
{
    Resize(std::max(width, 0), m_height);
}

void TBitmap::SetHeight(int height)
{
    Resize(m_width, std::max(height, 0));
}

// One side may be set while the other is still 0: the size is recorded, and pixels are allocated
// once both are positive.
void TBitmap::Resize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    TBitmap resized = ToOverwrite(width, height, m_pixelFormat);
    if (!resized.Empty()) {
        const int keptRows = Empty() ? 0 : std::min(height, m_height);
        const auto keptBytes = BytesOf(std::min(width, m_width), BitsPerPixel());
        const auto rowBytes = BytesOf(width, BitsPerPixel());
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = resized.ScanLine(y);
            // Going from 10 x 4 to 12 x 6 at 24 bits, rows 0 to 3 keep 30 bytes and get 6 white
            // ones; rows 4 and 5 get 36 white bytes.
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

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    const QImage::Format imageFormat = ImageFormatOf(format);
    if (!Empty() && imageFormat != ImageFormat()) {
        QImage converted = m_image.convertToFormat(imageFormat);
        if (converted.isNull())
            throw Exception("Out of system resources");
        m_image = std::move(converted);
    }
    m_pixelFormat = format;
}

void TBitmap::CopyPicture(const TBitmap& source)
{
    if (&source == this)
        return;
    QImage picture = source.Empty() || source.ImageFormat() == ImageFormat() ? source.m_image
                                                                              : source.m_image.convertToFormat(ImageFormat());
    // A null picture means failure only if the source has pixels; an empty source empties this
    // bitmap too.
    if (!source.Empty() && picture.isNull())
        throw Exception("Out of system resources");
    m_width = source.m_width;
    m_height = source.m_height;
    m_image = std::move(picture);
}

void TBitmap::SaveToFile(const std::string& fileName) const
{
    WriteBmpFile(fileName, m_image);
}

bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int xSource, int ySource,
    std::uint32_t rasterOperation)
{
    if (!destination || !source || rasterOperation != SRCCOPY)
        return false;
    // Clip the rectangle against both bitmaps.
    if (x < 0) { width += x; xSource -= x; x = 0; }
    if (y < 0) { height += y; ySource -= y; y = 0; }
    // A source start outside its bitmap moves the destination instead: xSource -2, x 0 and width
    // 10 become 0, 2 and 8. This only raises x, so the checks above still hold.
    if (xSource < 0) { width += xSource; x -= xSource; xSource = 0; }
    if (ySource < 0) { height += ySource; y -= ySource; ySource = 0; }
    width = std::min({ width, destination->Width() - x, source->Width() - xSource });
    height = std::min({ height, destination->Height() - y, source->Height() - ySource });
    // Nothing left to copy counts as success. Empty bitmaps end here too, before any row is asked
    // for.
    if (width <= 0 || height <= 0)
        return true;

    // Converting, or copying within one bitmap: through a copy of the region in the destination's
    // format.
    QImage region;
    const bool direct = source != destination && source->ImageFormat() == destination->ImageFormat();
    if (!direct) {
        // Within one bitmap, the separate copy keeps overlapping rows from being overwritten
        // before they are read.
        region = source->m_image.copy(xSource, ySource, width, height).convertToFormat(destination->ImageFormat());
        xSource = 0;
        ySource = 0;
    }
    const QImage& pixels = direct ? source->m_image : region;
    const auto rowBytes = BytesOf(width, destination->BitsPerPixel());
    const auto offset = BytesOf(x, destination->BitsPerPixel());
    // The destination's depth fits the source offset too, since pixels is in the destination's
    // format by now.
    const auto sourceOffset = BytesOf(xSource, destination->BitsPerPixel());
    for (int row = 0; row < height; ++row)
        std::memcpy(destination->ScanLine(y + row) + offset, pixels.constScanLine(ySource + row) + sourceOffset, rowBytes);
    return true;
}
