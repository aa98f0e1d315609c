// The loader's row painters, each by name against one reference: every painter that this
// processor runs, and the portable ones everywhere, over whole rows of every length that their
// blocks, their spans and the pixels left over meet.
#include "reader/png/PngRowPainters.h"

#include "testing/NoiseBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Test names and failures show a painter by its name.
void PrintTo(const RowPainterEntry& entry, std::ostream* out)
{
    *out << entry.name;
}

namespace {

int BytesPerPixel(DecodedPixels pixels)
{
    switch (pixels) {
    case DecodedPixels::GrayAlpha: return 2;
    case DecodedPixels::Bgr: return 3;
    case DecodedPixels::RgbAlpha: return 4;
    default: return 1;
    }
}

// A row of decoded pixels whose alphas come in spans of any length: fully transparent, opaque or
// each its own.
std::vector<std::uint8_t> DecodedRow(DecodedPixels pixels, int width, std::uint32_t seed)
{
    const int bytesPerPixel = BytesPerPixel(pixels);
    std::vector<std::uint8_t> row = NoiseBytes(static_cast<std::size_t>(width * bytesPerPixel), seed);
    if (pixels != DecodedPixels::GrayAlpha && pixels != DecodedPixels::RgbAlpha)
        return row;
    const std::vector<std::uint8_t> spans = NoiseBytes(static_cast<std::size_t>(width), seed + 1);
    int kind = 0;
    for (int x = 0, spanEnd = 0; x < width; ++x) {
        if (x == spanEnd) {
            kind = spans[static_cast<std::size_t>(x)] % 3;
            spanEnd = x + 1 + spans[static_cast<std::size_t>(x)] % 97;
        }
        std::uint8_t& alpha = row[static_cast<std::size_t>((x + 1) * bytesPerPixel - 1)];
        if (kind < 2)
            alpha = kind == 0 ? 0 : 255;
    }
    return row;
}

// Every index, then noise; entries of every alpha.
Palette NoisePalette()
{
    const std::vector<std::uint8_t> bytes = NoiseBytes(4 * 256, 17);
    Palette palette;
    for (std::size_t i = 0; i < palette.entries.size(); ++i)
        palette.entries[i] = { bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3] };
    palette.entries[1].alpha = 0;
    palette.entries[2].alpha = 255;
    return palette;
}

// The pixel's colour (blue, green, red) and inverted alpha as the row gives it.
std::array<unsigned, 4> ColorOf(DecodedPixels pixels, const std::uint8_t* pixel, const Palette& palette)
{
    switch (pixels) {
    case DecodedPixels::Gray: return { pixel[0], pixel[0], pixel[0], 0 };
    case DecodedPixels::GrayAlpha: return { pixel[0], pixel[0], pixel[0], pixel[1] };
    case DecodedPixels::Bgr: return { pixel[0], pixel[1], pixel[2], 0 };
    case DecodedPixels::RgbAlpha: return { pixel[2], pixel[1], pixel[0], pixel[3] };
    case DecodedPixels::PaletteIndex: {
        const PaletteColor& entry = palette.entries[pixel[0]];
        return { entry.blue, entry.green, entry.red, entry.alpha };
    }
    }
    return {};
}

// The reference: each channel c over white by the inverted alpha a, (255 * a + (255 - a) * c) / 255
// with the remainder dropped; nothing past the row touched.
std::vector<std::uint8_t> Painted(const RowPainterEntry& entry, const std::vector<std::uint8_t>& row,
    const Palette& palette, std::vector<std::uint8_t> target, int width)
{
    const int bytesPerPixel = BytesPerPixel(entry.pixels);
    for (int x = 0; x < width; ++x) {
        const auto color = ColorOf(entry.pixels, row.data() + x * bytesPerPixel, palette);
        for (int c = 0; c < 3; ++c) {
            target[static_cast<std::size_t>(3 * x + c)]
                = static_cast<std::uint8_t>((255 * color[3] + (255 - color[3]) * color[static_cast<std::size_t>(c)]) / 255);
        }
    }
    return target;
}

class RowPainters : public ::testing::TestWithParam<RowPainterEntry> {};

TEST_P(RowPainters, PaintRowsOfEveryLengthAsTheReference)
{
    const RowPainterEntry& entry = GetParam();
    if (!entry.processorRunsIt())
        GTEST_SKIP() << "this processor lacks the instructions of " << entry.name;
    const Palette palette = NoisePalette();
    // A palette picture's painters read the palette blended over white.
    Palette painted = palette;
    BlendOverWhite(painted);
    const RowPainter painter(entry, entry.pixels == DecodedPixels::PaletteIndex ? &painted : nullptr);
    // Around the blocks of 64 pixels and the spans of 32, and whole rows of every index.
    for (const int width : { 1, 2, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 191, 192, 256, 257, 301, 1000 }) {
        SCOPED_TRACE("width " + std::to_string(width));
        const auto seed = static_cast<std::uint32_t>(width);
        std::vector<std::uint8_t> row = DecodedRow(entry.pixels, width, seed);
        if (entry.pixels == DecodedPixels::PaletteIndex && width >= 256) {
            for (std::size_t i = 0; i < 256; ++i)
                row[i] = static_cast<std::uint8_t>(i);
        }
        // Noise under the row and past its end: every byte of the row is written, none past it.
        const std::vector<std::uint8_t> target = NoiseBytes(static_cast<std::size_t>(3 * width + 16), seed + 2);
        std::vector<std::uint8_t> result = target;
        painter.Paint(row.data(), result.data(), width);
        EXPECT_EQ(result, Painted(entry, row, palette, target, width));
    }
}

INSTANTIATE_TEST_SUITE_P(EachByName, RowPainters, ::testing::ValuesIn(RowPainterTable().begin(), RowPainterTable().end()),
    [](const ::testing::TestParamInfo<RowPainterEntry>& info) { return std::string(info.param.name); });

}
