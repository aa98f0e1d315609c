// Paints rows of decoded PNG pixels onto 24-bit (blue, green, red) bitmap rows, the rows of a new
// picture, blended over white. Every painter stands in one table, by name, beside the test of
// whether the processor can run it: the loader takes the first of its kind that it can, the tests
// run each of them.
#pragma once

#include "reader/png/PngDecodedRows.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

// A palette entry with its inverted alpha.
struct PaletteColor {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t alpha;
};

// A palette picture's entries by index, every index a byte can hold: entries past the file's
// palette are black and opaque. Aligned for painters that read it 64 bytes at a time.
struct Palette {
    alignas(64) std::array<PaletteColor, 256> entries;
};

// Turns each entry into its colour painted over white, opaque: the palette painters copy entries
// blended once for the whole picture.
void BlendOverWhite(Palette& palette);

// Paints `width` pixels of a decoded row onto a bitmap row, every pixel written; a palette
// picture's painter also reads the palette, blended over white.
using PaintPixelRow = void (*)(const std::uint8_t* pixels, std::uint8_t* target, int width);
using PaintIndexRow = void (*)(const std::uint8_t* indices, std::uint8_t* target, int width, const Palette& palette);

struct RowPainterEntry {
    const char* name;
    DecodedPixels pixels;
    bool (*processorRunsIt)();
    std::variant<PaintPixelRow, PaintIndexRow> paint;
};

// Every painter. Of each kind of rows the fastest comes first, and the portable one, which every
// processor runs, last. Rows of blue, green, red are a 24-bit bitmap's own and have none; grey
// rows, being opaque, are painted over white only.
std::span<const RowPainterEntry> RowPainterTable();

class RowPainter {
public:
    // The first painter in the table of these rows that the processor runs; none for rows of
    // blue, green, red. A palette picture's painter reads the palette, which must outlive it.
    static std::optional<RowPainter> For(DecodedPixels pixels, const Palette* palette);

    // The painter of this entry; `palette` is given exactly to a palette picture's painter.
    RowPainter(const RowPainterEntry& entry, const Palette* palette);

    void Paint(const std::uint8_t* source, std::uint8_t* target, int width) const
    {
        if (m_palette)
            m_paintIndices(source, target, width, *m_palette);
        else
            m_paintPixels(source, target, width);
    }

private:
    PaintPixelRow m_paintPixels { nullptr };
    PaintIndexRow m_paintIndices { nullptr };
    const Palette* m_palette { nullptr };
};
