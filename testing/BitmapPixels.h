// Pixels of 24-bit and 16-bit bitmaps, read and written by place, for tests.
#pragma once

#include "window/vcl/Bitmap.h"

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

