// Paints rows of decoded PNG pixels onto 24-bit (blue, green, red) bitmap rows, either as the
// rows of a new picture, over white, or blended over what the rows show.
#pragma once

#include "png/PngDecodedRows.h"

#include <array>
#include <cstdint>
#include <optional>

// A palette entry with its inverted alpha.
struct PaletteColor {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t alpha;
};

// Every index a byte can hold: entries past the file's palette stay black and opaque.
using PaletteColors = std::array<PaletteColor, 256>;

// A palette as its painters read it: each entry's colour, and the entry painted over white (blue,
// green, red and a fourth byte, so that a pixel is one 4-byte copy), also as three planes of 256
// bytes, blue, green and red, for painters that look 64 indices up at once.
struct Palette {
    explicit Palette(const PaletteColors& entries);

    PaletteColors colors;
    std::array<std::array<std::uint8_t, 4>, 256> overWhite;
    alignas(64) std::array<std::array<std::uint8_t, 256>, 3> overWhitePlanes;
};

// What the rows are painted over.
enum class Backdrop {
    White,  // the rows of a new picture: every pixel written, as if over white
    Pixels, // what the rows show
};

class RowPainter {
public:
    // The painter of rows of these pixels; none for rows of blue, green, red without alpha, which
    // are a 24-bit bitmap's own rows as they come. A palette picture's painter reads the palette,
    // which must outlive it.
    static std::optional<RowPainter> For(DecodedPixels pixels, Backdrop backdrop, const Palette* palette);

    void Paint(const std::uint8_t* source, std::uint8_t* target, int width) const
    {
        m_paint(source, target, width, m_palette);
    }

    using PaintRow = void (*)(const std::uint8_t* source, std::uint8_t* target, int width, const Palette* palette);

private:
    RowPainter(PaintRow paint, const Palette* palette) : m_paint(paint), m_palette(palette) {}

    PaintRow m_paint;
    const Palette* m_palette;
};
