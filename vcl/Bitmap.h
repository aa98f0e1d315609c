// An off-screen picture with row access and a drawing surface, in the display's format
// (24 bits, B,G,R) or in an explicitly chosen 16-bit (RGB565) or 24-bit format.
#pragma once

#include "platform/SealedMemory.h"

#include <QImage>

#include <cstdint>
#include <string>

enum class TPixelFormat { pfDevice, pf16bit, pf24bit };

class TBitmap;

// A drawing surface's handle is the bitmap it draws on.
using HDC = TBitmap*;

class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : m_bitmap(&bitmap) {}
    HDC Handle() const { return m_bitmap; }

private:
    TBitmap* m_bitmap;
};

// A bitmap has its pixels exactly while it has a size (neither side 0); a new area is white.
class TBitmap {
public:
    TBitmap() = default;
    TBitmap(TBitmap&& other) noexcept;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // A bitmap whose every row the caller writes whole before anything reads it: its pixels are
    // not made white first, and hold undefined bytes until then. Raises "Out of system resources"
    // when its pixels cannot be had.
    static TBitmap ToOverwrite(int width, int height, TPixelFormat format);
    // A 24-bit bitmap whose rows, rowBytes apart, lie in memory another process handed over; it
    // keeps them as they lie, without a copy. Empty when either side is 0.
    static TBitmap OfRows(int width, int height, int rowBytes, SealedMapping rows);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // A new area is white; pixels already there keep their place from the top-left corner.
    void SetWidth(int width);
    void SetHeight(int height);
    bool Empty() const { return m_width == 0 || m_height == 0; }

    TPixelFormat PixelFormat() const { return m_pixelFormat; }
    void SetPixelFormat(TPixelFormat format);
    int BitsPerPixel() const { return m_pixelFormat == TPixelFormat::pf16bit ? 16 : 24; }

    // Row y, 0 being the top row. The bitmap must not be empty.
    std::uint8_t* ScanLine(int y) { return m_image.scanLine(y); }
    const std::uint8_t* ScanLine(int y) const { return m_image.constScanLine(y); }

    TCanvas* Canvas() { return &m_canvas; }

    // Takes the size and the picture of `source`, in this bitmap's pixel format. In the same
    // format the two share the pixels until either side changes them.
    void CopyPicture(const TBitmap& source);

    // Creates or overwrites a Windows BMP file; an empty bitmap gives a file of 0 bytes.
    void SaveToFile(const std::string& fileName) const;

    // The pixels as an image sharing their memory until either side changes; null while empty.
    const QImage& Image() const { return m_image; }

private:
    friend bool BitBlt(TBitmap*, int, int, int, int, TBitmap*, int, int, std::uint32_t);

    QImage::Format ImageFormat() const;
    void Resize(int width, int height);

    int m_width { 0 };
    int m_height { 0 };
    TPixelFormat m_pixelFormat { TPixelFormat::pfDevice };
    QImage m_image;
    TCanvas m_canvas { *this };
};

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// Copies a rectangle of pixels from one surface to another, converting to the destination's
// format; the parts of the rectangle outside either bitmap are left alone.
bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int xSource, int ySource,
    std::uint32_t rasterOperation);
