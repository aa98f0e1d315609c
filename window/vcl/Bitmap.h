// An off-screen picture with row access, in the display's format: 24 bits, B,G,R.
#pragma once

#include "ipc/SealedMemory.h"

#include <QImage>

#include <cstdint>
#include <string>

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
    static TBitmap ToOverwrite(int width, int height);
    // A 24-bit bitmap whose rows, rowBytes apart, lie in memory another process handed over; it
    // keeps them as they lie, without a copy. Empty when either side is 0.
    static TBitmap OfRows(int width, int height, int rowBytes, SealedMapping rows);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // A new area is white; pixels already there keep their place from the top-left corner.
    void SetWidth(int width);
    void SetHeight(int height);
    bool Empty() const { return m_width == 0 || m_height == 0; }

    // Row y, 0 being the top row. The bitmap must not be empty.
    std::uint8_t* ScanLine(int y) { return m_image.scanLine(y); }
    const std::uint8_t* ScanLine(int y) const { return m_image.constScanLine(y); }

    // Takes the size and the picture of `source`; the two share the pixels until either side
    // changes them.
    void CopyPicture(const TBitmap& source);

    // Creates or overwrites a Windows BMP file; an empty bitmap gives a file of 0 bytes.
    void SaveToFile(const std::string& fileName) const;

    // The pixels as an image sharing their memory until either side changes; null while empty.
    const QImage& Image() const { return m_image; }

private:
    void Resize(int width, int height);

    int m_width { 0 };
    int m_height { 0 };
    QImage m_image;
};
