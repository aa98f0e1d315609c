// Pixels of 24-bit and 16-bit bitmaps, read and written by place, for tests.
#pragma once

#include "vcl/Bitmap.h"

#include <cstdint>
#include <ostream>
#include <vector>

// A pixel of a 24-bit bitmap, its bytes in the bitmap's order.
struct Bgr {
    std::uint8_t b, g, r;
    bool operator==(const Bgr&) const = default;
};

inline void PrintTo(const Bgr& pixel, std::ostream* out)
{
    *out << "(b " << int { pixel.b } << ", g " << int { pixel.g } << ", r " << int { pixel.r } << ")";
}

inline Bgr Pixel24(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
    return { pixel[0], pixel[1], pixel[2] };
}

inline void SetPixel24(TBitmap& bitmap, int x, int y, Bgr value)
{
    std::uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
    pixel[0] = value.b;
    pixel[1] = value.g;
    pixel[2] = value.r;
}

// Every pixel of a 24-bit bitmap, rows from the top.
inline std::vector<Bgr> Pixels24(const TBitmap& bitmap)
{
    std::vector<Bgr> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(Pixel24(bitmap, x, y));
    }
    return pixels;
}

// A 5-6-5 word of a 16-bit bitmap, stored little-endian.
inline std::uint16_t Pixel16(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* row = bitmap.ScanLine(y);
    return static_cast<std::uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
}

inline void SetPixel16(TBitmap& bitmap, int x, int y, std::uint16_t value)
{
    std::uint8_t* row = bitmap.ScanLine(y);
    row[2 * x] = static_cast<std::uint8_t>(value);
    row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
}
