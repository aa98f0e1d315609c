// Paints rows of decoded PNG pixels onto 24-bit (blue, green, red) bitmap rows, either over a row
// that shows white or blended over what the row shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The rows libpng delivers to the loader: 8-bit samples (16-bit ones cut to their high byte,
// those below 8 bits one to a byte), colour in red, green, blue order, alpha inverted (0 opaque,
// 255 fully transparent), and palette pictures as one index a pixel.
struct DecodedLayout {
    std::int32_t colorType;
    std::int32_t bitDepth;
    std::int32_t bytesPerPixel;
};

// A palette entry with its inverted alpha.
struct PaletteColor {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t alpha;
};

// Every index a byte can hold: entries past the file's palette stay black and opaque.
using Palette = std::array<PaletteColor, 256>;

// A palette as the painters use it: its colours, and each entry already painted over white.
struct PaletteTables {
    Palette colors;
    std::array<std::array<std::uint8_t, 3>, 256> overWhite;
};

class RowPainter {
public:
    // The painter for a layout, none for a layout that libpng never delivers to the loader.
    static std::optional<RowPainter> For(const DecodedLayout& layout, const Palette& palette);

    // 8-bit colour without alpha covers whatever is under it and takes as many bytes as the
    // bitmap's pixels: libpng decodes it straight into the bitmap's rows, and PaintInPlace puts
    // each row into the bitmap's colour order where it lies.
    bool PaintsInPlace() const { return m_inPlace != nullptr; }
    void PaintInPlace(std::uint8_t* row, int width) const { m_inPlace(row, width); }

    // Paints over a row that shows white, writing every pixel of it once.
    void PaintOverWhite(const std::uint8_t* source, std::uint8_t* target, int width) const
    {
        m_overWhite(source, target, width, m_palette);
    }
    // Blends over the pixels the row shows.
    void PaintOver(const std::uint8_t* source, std::uint8_t* target, int width) const
    {
        m_over(source, target, width, m_palette);
    }

    using PaintRow = void (*)(const std::uint8_t* source, std::uint8_t* target, int width, const PaletteTables& palette);
    using PaintRowInPlace = void (*)(std::uint8_t* row, int width);

private:
    RowPainter(PaintRow overWhite, PaintRow over, const Palette& palette, PaintRowInPlace inPlace = nullptr);

    PaintRow m_overWhite;
    PaintRow m_over;
    PaintRowInPlace m_inPlace;
    PaletteTables m_palette;
};
