#include "Bitmap.h"

#include "BmpWriter.h"
#include "Exceptions.h"

#include <algorithm>
#include <cstring>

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
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height)
        return;
    QImage resized;
    if (width > 0 && height > 0) {
        resized = QImage(width, height, ImageFormat());
        if (resized.isNull())
            throw Exception("Out of system resources");
        resized.fill(Qt::white);
        if (!m_image.isNull()) {
            int rows = std::min(height, m_height);
            auto rowBytes = static_cast<std::size_t>(std::min(width, m_width)) * (BitsPerPixel() / 8);
            for (int y = 0; y < rows; ++y)
                std::memcpy(resized.scanLine(y), m_image.constScanLine(y), rowBytes);
        }
    }
    m_image = std::move(resized);
    m_width = width;
    m_height = height;
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == m_pixelFormat)
        return;
    m_pixelFormat = format;
    if (!m_image.isNull())
        m_image = m_image.convertToFormat(ImageFormat());
}

std::uint8_t* TBitmap::ScanLine(int y)
{
    return m_image.scanLine(y);
}

const std::uint8_t* TBitmap::ScanLine(int y) const
{
    return m_image.constScanLine(y);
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
    if (xSource < 0) { width += xSource; x -= xSource; xSource = 0; }
    if (ySource < 0) { height += ySource; y -= ySource; ySource = 0; }
    width = std::min({ width, destination->Width() - x, source->Width() - xSource });
    height = std::min({ height, destination->Height() - y, source->Height() - ySource });
    if (width <= 0 || height <= 0)
        return true;

    QImage region = source->Image().copy(xSource, ySource, width, height);
    if (region.format() != destination->Image().format())
        region.convertTo(destination->Image().format());
    auto rowBytes = static_cast<std::size_t>(width) * (destination->BitsPerPixel() / 8);
    auto offset = static_cast<std::size_t>(x) * (destination->BitsPerPixel() / 8);
    for (int row = 0; row < height; ++row)
        std::memcpy(destination->ScanLine(y + row) + offset, region.constScanLine(row), rowBytes);
    return true;
}
