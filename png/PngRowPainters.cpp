#include "png/PngRowPainters.h"

#include "png/VectorClones.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Blends colour c over target value d by the inverted alpha a (0 opaque, 255 transparent):
// (d * a + (255 - a) * c) / 255, the remainder dropped. For every x up to 255 * 255,
// x / 255 equals (x + 1 + (x >> 8)) >> 8, which stays within 16 bits.
template <typename Value>
inline Value DivideBy255(Value x)
{
    return (x + 1 + (x >> 8)) >> 8;
}

inline std::uint8_t Blend(unsigned d, unsigned c, unsigned a)
{
    return static_cast<std::uint8_t>(DivideBy255(d * a + (255 - a) * c));
}

// The same blend over d = 255: 255 * a divides by 255 exactly, so one product is left.
inline std::uint8_t BlendOverWhite(unsigned c, unsigned a)
{
    return static_cast<std::uint8_t>(a + DivideBy255((255 - a) * c));
}

enum class Paint { Copy, OverWhite, OverTarget };

// Where the painted bytes of a pixel lie. Grey pixels have 1 or 2 channels, colour pixels 4
// (red, green, blue); the last of 2 or 4 is the inverted alpha.
template <int Channels>
struct PixelBytes {
    static constexpr bool Color = Channels >= 3;
    static constexpr int Red = 0;
    static constexpr int Green = Color ? 1 : 0;
    static constexpr int Blue = Color ? 2 : 0;
    static constexpr bool HasAlpha = Channels % 2 == 0;
    static constexpr int Alpha = Channels - 1;
};

template <int Channels, Paint How>
inline void PaintPixels(const std::uint8_t* source, std::uint8_t* target, int count)
{
    using Bytes = PixelBytes<Channels>;
    for (int x = 0; x < count; ++x, source += Channels, target += 3) {
        if constexpr (How == Paint::Copy || !Bytes::HasAlpha) {
            target[0] = source[Bytes::Blue];
            target[1] = source[Bytes::Green];
            target[2] = source[Bytes::Red];
        } else if constexpr (How == Paint::OverWhite) {
            const unsigned a = source[Bytes::Alpha];
            target[0] = BlendOverWhite(source[Bytes::Blue], a);
            target[1] = BlendOverWhite(source[Bytes::Green], a);
            target[2] = BlendOverWhite(source[Bytes::Red], a);
        } else {
            const unsigned a = source[Bytes::Alpha];
            target[0] = Blend(target[0], source[Bytes::Blue], a);
            target[1] = Blend(target[1], source[Bytes::Green], a);
            target[2] = Blend(target[2], source[Bytes::Red], a);
        }
    }
}

template <int Channels, Paint How>
void PaintRowOf(const std::uint8_t* source, std::uint8_t* target, int width, const Palette*)
{
    PaintPixels<Channels, How>(source, target, width);
}

enum class Coverage { Transparent, Opaque, Mixed };

constexpr int CoverageRun = 32;

// Charts are mostly spans of fully transparent or fully opaque pixels: a span of 8-bit pixels
// with alpha whose inverted alphas are all 255 shows what is under it, one whose alphas are all 0
// is copied. Judged on runs of 32 pixels, read as 64-bit words of two pixels each.
inline Coverage CoverageOf(const std::uint8_t* source)
{
    constexpr std::uint64_t Alphas = std::endian::native == std::endian::little ? 0xFF000000FF000000u : 0x000000FF000000FFu;
    std::uint64_t words[CoverageRun / 2];
    std::memcpy(words, source, sizeof words);
    std::uint64_t all = Alphas;
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) {
        all &= word;
        any |= word;
    }
    if ((all & Alphas) == Alphas)
        return Coverage::Transparent;
    return (any & Alphas) == 0 ? Coverage::Opaque : Coverage::Mixed;
}

template <Paint Translucent>
inline void PaintRgbaSpans(const std::uint8_t* source, std::uint8_t* target, int width)
{
    int x = 0;
    while (x + CoverageRun <= width) {
        const Coverage coverage = CoverageOf(source + 4 * x);
        int end = x + CoverageRun;
        while (end + CoverageRun <= width && CoverageOf(source + 4 * end) == coverage)
            end += CoverageRun;
        if (coverage == Coverage::Opaque)
            PaintPixels<4, Paint::Copy>(source + 4 * x, target + 3 * x, end - x);
        else if (coverage == Coverage::Mixed)
            PaintPixels<4, Translucent>(source + 4 * x, target + 3 * x, end - x);
        else if (Translucent == Paint::OverWhite)
            std::memset(target + 3 * x, 0xFF, 3 * static_cast<std::size_t>(end - x));
        x = end;
    }
    PaintPixels<4, Translucent>(source + 4 * x, target + 3 * x, width - x);
}

VECTOR_CLONES void PaintRgbaRowOverWhite(const std::uint8_t* source, std::uint8_t* target, int width, const Palette*)
{
    PaintRgbaSpans<Paint::OverWhite>(source, target, width);
}

VECTOR_CLONES void PaintRgbaRowOver(const std::uint8_t* source, std::uint8_t* target, int width, const Palette*)
{
    PaintRgbaSpans<Paint::OverTarget>(source, target, width);
}

// Each pixel is stored as the four bytes of its entry, the fourth overwritten by the next pixel;
// the row's last pixel takes three. Unrolled, the loop costs little more than its loads and stores.
void PaintPaletteRowOverWhite(const std::uint8_t* source, std::uint8_t* target, int width, const Palette* palette)
{
    if (width <= 0)
        return;
    const int last = width - 1;
#pragma GCC unroll 8
    for (int x = 0; x < last; ++x, target += 3)
        std::memcpy(target, palette->overWhite[source[x]].data(), 4);
    std::memcpy(target, palette->overWhite[source[last]].data(), 3);
}

#if defined(__x86_64__)
#define PALETTE_BLOCKS __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr int PaletteBlock = 64;

// Where the bytes of the three 64-byte stores of a block of 64 pixels come from: byte j of store k
// is channel (64k + j) % 3 of pixel (64k + j) / 3. Blue and green come from one two-table
// permutation (green's indices 64 higher), red from another, over the bytes whose mask bit is set.
struct BlockInterleave {
    alignas(64) std::array<std::array<std::uint8_t, PaletteBlock>, 3> blueGreen {};
    alignas(64) std::array<std::array<std::uint8_t, PaletteBlock>, 3> red {};
    std::array<std::uint64_t, 3> redBytes {};
};

constexpr BlockInterleave MakeBlockInterleave()
{
    BlockInterleave interleave;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < PaletteBlock; ++j) {
            const int pixel = (PaletteBlock * k + j) / 3;
            const int channel = (PaletteBlock * k + j) % 3;
            if (channel == 2) {
                interleave.red[k][j] = static_cast<std::uint8_t>(pixel);
                interleave.redBytes[k] |= std::uint64_t { 1 } << j;
            } else {
                interleave.blueGreen[k][j] = static_cast<std::uint8_t>(pixel + PaletteBlock * channel);
            }
        }
    }
    return interleave;
}

constexpr BlockInterleave Interleave = MakeBlockInterleave();

// One channel of 64 pixels: the 256-byte plane looked up by the indices, its low and high halves
// by two permutations, chosen by each index's top bit.
PALETTE_BLOCKS inline __m512i LookUpPlane(__m512i indices, __mmask64 highHalf, const std::uint8_t* plane)
{
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(plane), indices, _mm512_load_si512(plane + 64));
    const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(plane + 128), indices, _mm512_load_si512(plane + 192));
    return _mm512_mask_blend_epi8(highHalf, low, high);
}

// With AVX-512 VBMI the row is painted 64 pixels at a time, three channels looked up by byte
// permutations and woven into 192 bytes of blue, green, red; the pixels left over take the loop.
PALETTE_BLOCKS void PaintPaletteBlocksOverWhite(const std::uint8_t* source, std::uint8_t* target, int width, const Palette* palette)
{
    const auto& planes = palette->overWhitePlanes;
    int x = 0;
    for (; x + PaletteBlock <= width; x += PaletteBlock, target += 3 * PaletteBlock) {
        const __m512i indices = _mm512_loadu_si512(source + x);
        const __mmask64 highHalf = _mm512_movepi8_mask(indices);
        const __m512i blue = LookUpPlane(indices, highHalf, planes[0].data());
        const __m512i green = LookUpPlane(indices, highHalf, planes[1].data());
        const __m512i red = LookUpPlane(indices, highHalf, planes[2].data());
        for (int k = 0; k < 3; ++k) {
            const __m512i blueGreen = _mm512_permutex2var_epi8(blue, _mm512_load_si512(Interleave.blueGreen[k].data()), green);
            const __m512i bytes = _mm512_mask_permutexvar_epi8(blueGreen, Interleave.redBytes[k], _mm512_load_si512(Interleave.red[k].data()), red);
            _mm512_storeu_si512(target + PaletteBlock * k, bytes);
        }
    }
    PaintPaletteRowOverWhite(source + x, target, width - x, palette);
}

RowPainter::PaintRow PaletteRowOverWhitePainter()
{
    const bool blocks = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return blocks ? PaintPaletteBlocksOverWhite : PaintPaletteRowOverWhite;
}
#else
RowPainter::PaintRow PaletteRowOverWhitePainter()
{
    return PaintPaletteRowOverWhite;
}
#endif

void PaintPaletteRowOver(const std::uint8_t* source, std::uint8_t* target, int width, const Palette* palette)
{
    for (int x = 0; x < width; ++x, target += 3) {
        const PaletteColor& color = palette->colors[source[x]];
        target[0] = Blend(target[0], color.blue, color.alpha);
        target[1] = Blend(target[1], color.green, color.alpha);
        target[2] = Blend(target[2], color.red, color.alpha);
    }
}

template <int Channels>
RowPainter::PaintRow PaintRowOver(Backdrop backdrop)
{
    return backdrop == Backdrop::White ? PaintRowOf<Channels, Paint::OverWhite> : PaintRowOf<Channels, Paint::OverTarget>;
}

}

Palette::Palette(const PaletteColors& entries) : colors(entries)
{
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const PaletteColor& color = colors[i];
        overWhite[i] = { BlendOverWhite(color.blue, color.alpha), BlendOverWhite(color.green, color.alpha),
            BlendOverWhite(color.red, color.alpha), 0 };
        for (std::size_t channel = 0; channel < overWhitePlanes.size(); ++channel)
            overWhitePlanes[channel][i] = overWhite[i][channel];
    }
}

std::optional<RowPainter> RowPainter::For(DecodedPixels pixels, Backdrop backdrop, const Palette* palette)
{
    const bool overWhite = backdrop == Backdrop::White;
    switch (pixels) {
    case DecodedPixels::Gray: return RowPainter(PaintRowOver<1>(backdrop), palette);
    case DecodedPixels::GrayAlpha: return RowPainter(PaintRowOver<2>(backdrop), palette);
    case DecodedPixels::Bgr: return std::nullopt;
    case DecodedPixels::RgbAlpha: return RowPainter(overWhite ? PaintRgbaRowOverWhite : PaintRgbaRowOver, palette);
    case DecodedPixels::PaletteIndex:
        return RowPainter(overWhite ? PaletteRowOverWhitePainter() : PaintPaletteRowOver, palette);
    }
    return std::nullopt;
}
