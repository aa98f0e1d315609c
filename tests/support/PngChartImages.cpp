/*
 * Computes a synthetic price chart pixel by pixel and packs it into a PngPicture in one of four
 * pixel formats. ChartPicture walks the rows from top to bottom, asks ChartPixel for the colour
 * and alpha at each position, and then blends, indexes or stores them as the kind demands.
 * Everything is a pure function of position and size, so equal arguments give equal pictures.
 */
#include "tests/support/PngChartImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

constexpr Rgba Background { 255, 255, 255, 0 };
constexpr Rgba Grid { 210, 210, 210, 255 };
constexpr Rgba Line { 0, 60, 160, 255 };

// The price line's height at column x, in rows from the top.
double PriceAt(int x, int width, int height)
{
    const double t = 2 * std::numbers::pi * x / width;
    return height * (0.5 - 0.25 * std::sin(3 * t) - 0.08 * std::sin(17 * t + 1));
}

Rgba ChartPixel(int x, int y, int width, int height)
{
    const double distance = y - PriceAt(x, width, height);
    // Up to 300 rows the half width is 1; at 900 rows it is 3.
    const double lineHalfWidth = std::max(1.0, height / 300.0);
    if (std::abs(distance) < lineHalfWidth)
        return Line;
    if (std::abs(distance) < lineHalfWidth + 1)
        return { Line.red, Line.green, Line.blue, 128 };
    // The max keeps the divisor above zero in tiny pictures; under 20 columns or 16 rows the step
    // is 1, and everything off the line becomes grid.
    if (x % std::max(1, width / 10) == 0 || y % std::max(1, height / 8) == 0)
        return Grid;
    if (distance > 0) {
        // Starts at 40 just under the line, and never exceeds 200 because distance is less than
        // height.
        const auto shade = static_cast<std::uint8_t>(40 + 160 * distance / height);
        return { 120, 170, 230, shade };
    }
    return Background;
}

// The indexed picture's palette: background (transparent), grid, line, its soft edge, then
// sixteen steps of the gradient.
constexpr int GradientSteps = 16;

std::uint8_t PaletteIndex(const Rgba& pixel)
{
    if (pixel.alpha == Background.alpha)
        return 0;
    if (pixel.red == Grid.red)
        return 1;
    if (pixel.red == Line.red)
        return pixel.alpha == 255 ? 2 : 3;
    // Alpha 40 to 200 maps to 4 to 19: alpha 100 gives 4 + 960 / 161 = 9, whose palette entry has
    // alpha 90.
    return static_cast<std::uint8_t>(4 + (pixel.alpha - 40) * GradientSteps / 161);
}

}

PngPicture ChartPicture(ChartKind kind, int width, int height, bool interlaced)
{
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.interlaced = interlaced;
    // PNG colour types: 2 is truecolour, 3 indexed, 6 truecolour with alpha.
    picture.colorType = kind == ChartKind::Rgb ? 2 : kind == ChartKind::PaletteWithAlpha ? 3 : 6;
    if (kind == ChartKind::PaletteWithAlpha) {
        // The order of entries must match the numbers PaletteIndex returns.
        picture.palette = { 255, 255, 255, Grid.red, Grid.green, Grid.blue, Line.red, Line.green, Line.blue,
            Line.red, Line.green, Line.blue };
        picture.paletteAlpha = { 0, 255, 255, 128 };
        for (int step = 0; step < GradientSteps; ++step) {
            picture.palette.insert(picture.palette.end(), { 120, 170, 230 });
            picture.paletteAlpha.push_back(static_cast<std::uint8_t>(40 + step * 160 / GradientSteps));
        }
    }
    picture.rows.reserve(picture.RowBytes() * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba pixel = ChartPixel(x, y, width, height);
            switch (kind) {
            case ChartKind::Rgb: {
                // Opaque: what the translucent pixel shows over white.
                const auto over = [&](std::uint8_t c) {
                    return static_cast<std::uint8_t>((c * pixel.alpha + 255 * (255 - pixel.alpha)) / 255);
                };
                picture.rows.insert(picture.rows.end(), { over(pixel.red), over(pixel.green), over(pixel.blue) });
                break;
            }
            case ChartKind::PaletteWithAlpha:
                picture.rows.push_back(PaletteIndex(pixel));
                break;
            case ChartKind::Rgba:
                picture.rows.insert(picture.rows.end(), { pixel.red, pixel.green, pixel.blue, pixel.alpha });
                break;
            // Position shifts the alpha even within one colour: opaque grid at (0,0) gets 2, at
            // (1,0) 5.
            case ChartKind::TranslucentRgba:
                // Alphas from 1 to 254, neither fully clear nor opaque anywhere.
                picture.rows.insert(picture.rows.end(), { pixel.red, pixel.green, pixel.blue,
                    static_cast<std::uint8_t>(1 + (pixel.alpha + 3 * x + 5 * y) % 254) });
                break;
            }
        }
    return picture;
}
