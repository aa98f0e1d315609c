// An off-screen picture with row access and a drawing surface, in the display's format
// (24 bits, B,G,R) or in an explicitly chosen 16-bit (RGB565) or 24-bit format.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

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

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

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
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;
    // True while row y has never been used: it shows white and its memory is not filled yet.
    bool RowUnpainted(int y) const { return Blank() || m_unpaintedRows[static_cast<std::size_t>(y)]; }
    // Row y for a painter that writes every pixel of it: a row never used is handed over without
    // being filled with white first, so its bytes are undefined until the painter writes them.
    std::uint8_t* ScanLineToOverwrite(int y);

    TCanvas* Canvas() { return &m_canvas; }

    // Creates or overwrites a Windows BMP file; an empty bitmap gives a file of 0 bytes.
    void SaveToFile(const std::string& fileName) const;

    // The pixels as an image sharing their memory until either side changes.
    const QImage& Image() const;

private:
    friend bool BitBlt(TBitmap*, int, int, int, int, TBitmap*, int, int, std::uint32_t);

    void Resize(int width, int height);
    QImage::Format ImageFormat() const;
    bool Blank() const { return m_image.isNull(); }
    void AllocatePixels() const;
    void PaintRowWhite(int y) const;
    void PaintAllRowsWhite() const;

    int m_width { 0 };
    int m_height { 0 };
    TPixelFormat m_pixelFormat { TPixelFormat::pfDevice };
    // A new area is white, yet most bitmaps are painted over whole before anyone looks: the
    // pixels are allocated when first used (m_image stays null until then) and each row is
    // filled with white only when it is first used, so fresh memory is touched once.
    mutable QImage m_image;
    mutable std::vector<bool> m_unpaintedRows;
    TCanvas m_canvas { *this };
};

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// Copies a rectangle of pixels from one surface to another, converting to the destination's
// format; the parts of the rectangle outside either bitmap are left alone.
bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int xSource, int ySource,
    std::uint32_t rasterOperation);
