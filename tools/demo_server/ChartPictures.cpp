/*
 * Draws a demo chart and lays its pixels out as the uncompressed rows of a PNG picture.
 * ChartPicture paints a chart without a title from a fixed random walk and hands the canvas to
 * ChartPngPicture, which writes the pixels row by row from the top, left to right. A pixel takes
 * three bytes as RGB, four with alpha, or one as an index into a palette collected on the way.
 */
#include "tools/demo_server/ChartPictures.h"

#include "tools/demo_server/ChartPainter.h"

#include <map>
#include <stdexcept>

namespace {

constexpr int PngColorTypeRgb = 2;        // PNG_COLOR_TYPE_RGB
constexpr int PngColorTypePalette = 3;    // PNG_COLOR_TYPE_PALETTE
constexpr int PngColorTypeRgbAlpha = 6;   // PNG_COLOR_TYPE_RGB_ALPHA

// What a pixel shows over white.
Rgba OverWhite(Rgba pixel)
{
    // Mixes in int, so the products do not overflow a byte: channel 120 at alpha 40 gives (4800 +
    // 54825) / 255 = 233. Alpha 0 gives white, alpha 255 the channel itself.
    const auto over = [&](std::uint8_t channel) {
        return static_cast<std::uint8_t>((channel * pixel.alpha + 255 * (255 - pixel.alpha)) / 255);
    };
    return { over(pixel.red), over(pixel.green), over(pixel.blue), 255 };
}

// Palette entries in the order their colours first occur, with an alpha for every entry.
void EncodeAsPalette(const PixelCanvas& canvas, PngPicture& picture)
{
    std::map<std::uint32_t, std::uint8_t> indices;
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const Rgba pixel = canvas.PixelAt(x, y);
            // Alpha is part of the key, so one colour at two alphas takes two entries. Red is
            // widened first because shifting it by 24 as an int could reach the sign bit.
            const std::uint32_t key = static_cast<std::uint32_t>(pixel.red) << 24 | pixel.green << 16 | pixel.blue << 8 | pixel.alpha;
            // The size is read before the insertion, so a new colour gets the next free index and
            // a known one keeps its own. For a 257th colour the index would wrap to 0, but the
            // check below throws before it is used.
            auto [entry, added] = indices.try_emplace(key, static_cast<std::uint8_t>(indices.size()));
            if (added) {
                if (indices.size() > 256)
                    throw std::runtime_error("a chart of more than 256 colours has no palette");
                picture.palette.insert(picture.palette.end(), { pixel.red, pixel.green, pixel.blue });
                picture.paletteAlpha.push_back(pixel.alpha);
            }
            picture.rows.push_back(entry->second);
        }
    }
}

} // namespace

PngPicture ChartPngPicture(const PixelCanvas& canvas, ChartEncoding encoding, bool interlaced)
{
    PngPicture picture;
    picture.width = canvas.Width();
    picture.height = canvas.Height();
    picture.interlaced = interlaced;
    picture.colorType = encoding == ChartEncoding::Rgb ? PngColorTypeRgb
        : encoding == ChartEncoding::PaletteWithAlpha  ? PngColorTypePalette
                                                       : PngColorTypeRgbAlpha;
    if (encoding == ChartEncoding::PaletteWithAlpha) {
        EncodeAsPalette(canvas, picture);
        return picture;
    }
    picture.rows.reserve(picture.RowBytes() * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const Rgba pixel = canvas.PixelAt(x, y);
            switch (encoding) {
            case ChartEncoding::Rgb: {
                const Rgba shown = OverWhite(pixel);
                picture.rows.insert(picture.rows.end(), { shown.red, shown.green, shown.blue });
                break;
            }
            case ChartEncoding::Rgba:
                picture.rows.insert(picture.rows.end(), { pixel.red, pixel.green, pixel.blue, pixel.alpha });
                break;
            // The remainder is 0 to 253, hence the added 1. The position makes the alpha vary even
            // across a plain area: a clear pixel at x 10, y 4 gets 1 + 50 = 51.
            case ChartEncoding::TranslucentRgba:
                // Alphas from 1 to 254, neither fully clear nor opaque anywhere.
                picture.rows.insert(picture.rows.end(), { pixel.red, pixel.green, pixel.blue,
                    static_cast<std::uint8_t>(1 + (pixel.alpha + 3 * x + 5 * y) % 254) });
                break;
            // Already returned above, before the loops.
            case ChartEncoding::PaletteWithAlpha:
                break;
            }
        }
    }
    return picture;
}

PngPicture ChartPicture(ChartEncoding encoding, int width, int height, bool interlaced)
{
    // With no title the plot fills the picture and the time labels only place grid lines. Both
    // backgrounds are fully clear, so the encodings have real transparency to carry.
    const ChartLook look {
        .width = width,
        .height = height,
        .timeLabels = { "09:00", "11:00", "13:00", "15:00", "17:00" },
        .background = { 255, 255, 255, 0 },
        .plotBackground = { 255, 255, 255, 0 },
        .areaBelowLine = { 120, 170, 230, 40 },
        .areaAlphaAtBottom = 200,
        // A palette holds the area's colours in 16 steps.
        .areaAlphaSteps = encoding == ChartEncoding::PaletteWithAlpha ? 16 : 0,
    };
    // One trading day's prices, as the demo's DAX chart has, at every size.
    const std::vector<double> prices = RandomWalk(15800.0, 18.0, 160, 1);
    return ChartPngPicture(PaintChart(look, prices, ""), encoding, interlaced);
}
