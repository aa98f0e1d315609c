/*
 * Keeps a picture whose memory is allocated and whitened as late as possible, and copies
 * rectangles between such pictures. A bitmap starts blank, with a null image; the first row access
 * allocates the pixels and marks the rows unpainted, and a row is filled with white when it is
 * first asked for. The const methods do this too, which is why the image and the row flags are
 * mutable. Code that reads m_image directly must check the flags first, since an unpainted row
 * holds undefined bytes.
 */
#include "platform/Bitmap.h"

#include "platform/BmpWriter.h"
#include "platform/Exceptions.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// White is all bits set in both the 24-bit and the 5-6-5 layout.
constexpr int WhiteByte = 0xFF;

// The bytes of the pixels alone, without the padding that ends a row: 10 pixels take 30 bytes at
// 24 bits and 20 at 16.
std::size_t BytesOf(int pixels, int bitsPerPixel)
{
    return static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bitsPerPixel / 8);
}

constexpr std::size_t HugePageBytes = std::size_t { 2 } << 20;

// Pixels of large bitmaps lie on huge-page boundaries and ask for transparent huge pages: their
// first use then costs a few page faults instead of one for every 4 KiB.
QImage NewImage(int width, int height, QImage::Format format, int bitsPerPixel)
{
    // Qt's own row layout: each row a whole number of 32-bit words.
    const auto rowBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
    // With 3 pixels of 24 bits a row has 72 bits, which round up to 3 words or 12 bytes; 5 rows
    // then take 60 bytes.
    const auto bytes = rowBytes * static_cast<std::size_t>(height);
    if (bytes < HugePageBytes)
        return QImage(width, height, format);
    // Rounded up to whole huge pages, as aligned_alloc wants a multiple of the alignment: 3 MiB
    // become 4 MiB.
    const std::size_t reserved = (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    void* pixels = std::aligned_alloc(HugePageBytes, reserved);
    if (!pixels)
        return QImage();
    ::madvise(pixels, reserved, MADV_HUGEPAGE);
    // QImage does not own memory handed to it; the cleanup function frees it once the last image
    // sharing it is gone.
    return QImage(static_cast<uchar*>(pixels), width, height, static_cast<qsizetype>(rowBytes), format,
        [](void* memory) { std::free(memory); }, pixels);
}

}

QImage::Format TBitmap::ImageFormat() const
{
    return m_pixelFormat == TPixelFormat::pf16bit ? QImage::Format_RGB16 : QImage::Format_BGR888;
}

void TBitmap::SetWidth(int width)
{
    Resize(width, m_height);
}

void TBitmap::SetHeight(int height)
{
    Resize(m_width, height);
}

void TBitmap::Resize(int width, int height)
{
    // Negative sizes count as 0, which makes the bitmap empty.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height)
        return;
    const QImage previous = std::move(m_image);
    const std::vector<bool> previousUnpainted = std::move(m_unpaintedRows);
    // The kept area must be measured before the members take the new size.
    const int keptRows = std::min(height, m_height);
    const auto keptBytes = BytesOf(std::min(width, m_width), BitsPerPixel());
    m_image = QImage();
    m_unpaintedRows.clear();
    m_width = width;
    m_height = height;
    if (previous.isNull() || Empty())
        return;
    for (int y = 0; y < keptRows; ++y) {
        // A row never used stays unpainted in the new image as well. If no kept row was used,
        // nothing is allocated and the bitmap stays blank.
        if (previousUnpainted[static_cast<std::size_t>(y)])
            continue;
        std::memcpy(ScanLine(y), previous.constScanLine(y), keptBytes);
    }
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == m_pixelFormat)
        return;
    // One painted row is enough to need a conversion, and the unpainted ones must then be filled
    // first, or their undefined bytes would be converted.
    if (!Blank() && std::find(m_unpaintedRows.begin(), m_unpaintedRows.end(), false) != m_unpaintedRows.end()) {
        PaintAllRowsWhite();
        m_pixelFormat = format;
        m_image = m_image.convertToFormat(ImageFormat());
        return;
    }
    // Still all white: nothing to convert.
    m_pixelFormat = format;
    // Dropped because its layout belongs to the old format; the next use allocates anew.
    m_image = QImage();
    m_unpaintedRows.clear();
}

void TBitmap::AllocatePixels() const
{
    m_image = NewImage(m_width, m_height, ImageFormat(), BitsPerPixel());
    if (m_image.isNull())
        throw Exception("Out of system resources");
    m_unpaintedRows.assign(static_cast<std::size_t>(m_height), true);
}

void TBitmap::PaintRowWhite(int y) const
{
    if (Blank())
        AllocatePixels();
    if (!m_unpaintedRows[static_cast<std::size_t>(y)])
        return;
    std::memset(m_image.scanLine(y), WhiteByte, BytesOf(m_width, BitsPerPixel()));
    m_unpaintedRows[static_cast<std::size_t>(y)] = false;
}

void TBitmap::PaintAllRowsWhite() const
{
    // An empty bitmap is skipped even when it has a height, since allocating a null image would
    // throw.
    for (int y = 0; !Empty() && y < m_height; ++y)
        PaintRowWhite(y);
}

std::uint8_t* TBitmap::ScanLine(int y)
{
    PaintRowWhite(y);
    return m_image.scanLine(y);
}

const std::uint8_t* TBitmap::ScanLine(int y) const
{
    PaintRowWhite(y);
    return m_image.constScanLine(y);
}

std::uint8_t* TBitmap::ScanLineToOverwrite(int y)
{
    if (Blank())
        AllocatePixels();
    // The flag is cleared before the painter has written anything, so a pixel it leaves out keeps
    // undefined bytes.
    m_unpaintedRows[static_cast<std::size_t>(y)] = false;
    return m_image.scanLine(y);
}

const QImage& TBitmap::Image() const
{
    PaintAllRowsWhite();
    return m_image;
}

void TBitmap::SaveToFile(const std::string& fileName) const
{
    WriteBmpFile(fileName, Image());
}

bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int xSource, int ySource,
    std::uint32_t rasterOperation)
{
    if (!destination || !source || rasterOperation != SRCCOPY)
        return false;
    // Clip the rectangle against both bitmaps.
    if (x < 0) { width += x; xSource -= x; x = 0; }
    // What is cut off at the top also moves the source start: y -5, height 20 and ySource 0 become
    // 0, 15 and 5.
    if (y < 0) { height += y; ySource -= y; y = 0; }
    // A source start outside its bitmap moves the destination instead: xSource -3, x 2 and width
    // 10 become 0, 5 and 7.
    if (xSource < 0) { width += xSource; x -= xSource; xSource = 0; }
    if (ySource < 0) { height += ySource; y -= ySource; ySource = 0; }
    width = std::min({ width, destination->Width() - x, source->Width() - xSource });
    height = std::min({ height, destination->Height() - y, source->Height() - ySource });
    // A rectangle clipped away entirely is a success with nothing to copy.
    if (width <= 0 || height <= 0)
        return true;

    const bool sameFormat = source->ImageFormat() == destination->ImageFormat();
    if (!sameFormat || source == destination) {
        // Converting, or overlapping: through a copy of the region.
        QImage region = source->Image().copy(xSource, ySource, width, height);
        if (!sameFormat)
            region.convertTo(destination->ImageFormat());
        const auto rowBytes = BytesOf(width, destination->BitsPerPixel());
        const auto offset = BytesOf(x, destination->BitsPerPixel());
        for (int row = 0; row < height; ++row)
            std::memcpy(destination->ScanLine(y + row) + offset, region.constScanLine(row), rowBytes);
        return true;
    }

    const bool wholeDestination = x == 0 && y == 0 && width == destination->Width() && height == destination->Height();
    // A blank source is all white, so the destination turns blank too and neither side needs
    // memory.
    if (wholeDestination && source->Blank()) {
        destination->m_image = QImage();
        destination->m_unpaintedRows.clear();
        return true;
    }
    if (wholeDestination && xSource == 0 && ySource == 0 && width == source->Width() && height == source->Height()) {
        // The whole picture onto one of its size: share the pixels until either side changes them.
        destination->m_image = source->m_image;
        // The flags must go with the pixels, as they tell which of the shared rows are filled.
        destination->m_unpaintedRows = source->m_unpaintedRows;
        return true;
    }

    const auto rowBytes = BytesOf(width, destination->BitsPerPixel());
    const auto offset = BytesOf(x, destination->BitsPerPixel());
    const auto sourceOffset = BytesOf(xSource, source->BitsPerPixel());
    const bool wholeRows = width == destination->Width();
    for (int row = 0; row < height; ++row) {
        const bool sourceWhite = source->RowUnpainted(ySource + row);
        // White onto an unpainted row changes nothing, so the row stays unfilled.
        if (sourceWhite && wholeRows && destination->RowUnpainted(y + row))
            continue;
        // ScanLine whitens an unpainted row first, so the pixels beside a narrower copy are
        // defined.
        std::uint8_t* target = destination->ScanLine(y + row) + offset;
        if (sourceWhite)
            std::memset(target, WhiteByte, rowBytes);
        else
            std::memcpy(target, source->m_image.constScanLine(ySource + row) + sourceOffset, rowBytes);
    }
    return true;
}
