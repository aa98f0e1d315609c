#include "reader/png/PngRowPainters.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Blends colour c over white by the inverted alpha a (0 opaque, 255 transparent):
// (255 * a + (255 - a) * c) / 255, the remainder dropped. 255 * a divides by 255 exactly, so one
// product is left; for every x up to 255 * 255, x / 255 equals (x + 1 + (x >> 8)) >> 8, which
// stays within 16 bits.
template <typename Value>
inline Value DivideBy255(Value x)
{
    return (x + 1 + (x >> 8)) >> 8;
}

inline std::uint8_t BlendOverWhite(unsigned c, unsigned a)
{
    return static_cast<std::uint8_t>(a + DivideBy255((255 - a) * c));
}

enum class Paint { Copy, OverWhite };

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
        } else {
            const unsigned a = source[Bytes::Alpha];
            target[0] = BlendOverWhite(source[Bytes::Blue], a);
            target[1] = BlendOverWhite(source[Bytes::Green], a);
            target[2] = BlendOverWhite(source[Bytes::Red], a);
        }
    }
}

enum class Coverage { Transparent, Opaque, Mixed };

constexpr int CoverageRun = 32;

// Charts are mostly spans of fully transparent or fully opaque pixels: a span of 8-bit pixels
// with alpha whose inverted alphas are all 255 is white, one whose alphas are all 0 is copied. Judged on runs of 32 pixels, read as 64-bit words of two pixels each.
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
            PaintPixels<4, Paint::OverWhite>(source + 4 * x, target + 3 * x, end - x);
        else
            std::memset(target + 3 * x, 0xFF, 3 * static_cast<std::size_t>(end - x));
        x = end;
    }
    PaintPixels<4, Paint::OverWhite>(source + 4 * x, target + 3 * x, width - x);
}

// The processor tests of the table.
bool Everywhere()
{
    return true;
}

#if defined(__x86_64__)
bool WithAvx2()
{
    return __builtin_cpu_supports("avx2");
}

bool WithAvx512Vbmi()
{
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
}
#endif

void PaintRgbaRowOverWhite(const std::uint8_t* pixels, std::uint8_t* target, int width)
{
    PaintRgbaSpans(pixels, target, width);
}

#if defined(__x86_64__)
// The same loops, vectorised far better with AVX2.
#define AVX2 __attribute__((target("avx2")))

AVX2 void PaintRgbaRowOverWhiteAvx2(const std::uint8_t* pixels, std::uint8_t* target, int width)
{
    PaintRgbaSpans(pixels, target, width);
}
#endif

// Each pixel is stored as the four bytes of its entry, the fourth overwritten by the next pixel;
// the row's last pixel takes three. Unrolled, the loop costs little more than its loads and stores.
void PaintPaletteRowOverWhite(const std::uint8_t* indices, std::uint8_t* target, int width, const Palette& palette)
{
    if (width <= 0)
        return;
    const int last = width - 1;
#pragma GCC unroll 8
    for (int x = 0; x < last; ++x, target += 3)
        std::memcpy(target, &palette.entries[indices[x]], 4);
    std::memcpy(target, &palette.entries[indices[last]], 3);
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

// Where channel c of 64 entries lies in their 256 bytes, four registers of 16 entries: byte j of
// the permutation of the first two registers is channel c of entry j % 32, of the last two that of
// entry 32 + j % 32; their halves are joined at the middle.
struct PlaneGather {
    alignas(64) std::array<std::array<std::uint8_t, PaletteBlock>, 3> channel {};
};

constexpr PlaneGather MakePlaneGather()
{
    PlaneGather gather;
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < PaletteBlock; ++j)
            gather.channel[c][j] = static_cast<std::uint8_t>(4 * (j % 32) + c);
    }
    return gather;
}

constexpr PlaneGather Gather = MakePlaneGather();

// Blue, green and red of the 256 entries as planes, four registers of 64 entries each.
struct Planes {
    __m512i channel[3][4];
};

PALETTE_BLOCKS inline Planes PlanesOf(const Palette& palette)
{
    const auto* entries = reinterpret_cast<const std::uint8_t*>(palette.entries.data());
    constexpr __mmask64 HighHalf = 0xFFFFFFFF00000000u;
    Planes planes;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const std::uint8_t* bytes = entries + 4 * PaletteBlock * quarter;
        const __m512i first = _mm512_load_si512(bytes);
        const __m512i second = _mm512_load_si512(bytes + 64);
        const __m512i third = _mm512_load_si512(bytes + 128);
        const __m512i fourth = _mm512_load_si512(bytes + 192);
        for (int c = 0; c < 3; ++c) {
            const __m512i gather = _mm512_load_si512(Gather.channel[c].data());
            const __m512i low = _mm512_permutex2var_epi8(first, gather, second);
            const __m512i high = _mm512_permutex2var_epi8(third, gather, fourth);
            planes.channel[c][quarter] = _mm512_mask_blend_epi8(HighHalf, low, high);
        }
    }
    return planes;
}

// One channel of 64 pixels: the plane looked up by the indices, its low and high halves by two
// permutations, chosen by each index's top bit.
PALETTE_BLOCKS inline __m512i LookUpPlane(__m512i indices, __mmask64 highHalf, const __m512i (&plane)[4])
{
    const __m512i low = _mm512_permutex2var_epi8(plane[0], indices, plane[1]);
    const __m512i high = _mm512_permutex2var_epi8(plane[2], indices, plane[3]);
    return _mm512_mask_blend_epi8(highHalf, low, high);
}

// With AVX-512 VBMI the row is painted 64 pixels at a time: the palette turned into planes of
// blue, green and red, three channels looked up by byte permutations and woven into 192 bytes of
// blue, green, red. The pixels left over take the portable loop.
PALETTE_BLOCKS void PaintPaletteRowOverWhiteAvx512Vbmi(const std::uint8_t* indices, std::uint8_t* target, int width,
    const Palette& palette)
{
    int x = 0;
    if (width >= PaletteBlock) {
        const Planes planes = PlanesOf(palette);
        for (; x + PaletteBlock <= width; x += PaletteBlock, target += 3 * PaletteBlock) {
            const __m512i block = _mm512_loadu_si512(indices + x);
            const __mmask64 highHalf = _mm512_movepi8_mask(block);
            const __m512i blue = LookUpPlane(block, highHalf, planes.channel[0]);
            const __m512i green = LookUpPlane(block, highHalf, planes.channel[1]);
            const __m512i red = LookUpPlane(block, highHalf, planes.channel[2]);
            for (int k = 0; k < 3; ++k) {
                const __m512i blueGreen = _mm512_permutex2var_epi8(blue, _mm512_load_si512(Interleave.blueGreen[k].data()), green);
                const __m512i bytes = _mm512_mask_permutexvar_epi8(blueGreen, Interleave.redBytes[k], _mm512_load_si512(Interleave.red[k].data()), red);
                _mm512_storeu_si512(target + PaletteBlock * k, bytes);
            }
        }
    }
    PaintPaletteRowOverWhite(indices + x, target, width - x, palette);
}
#endif

using enum DecodedPixels;

constexpr RowPainterEntry Painters[] = {
    { "GrayOverWhite", Gray, Everywhere, PaintPixels<1, Paint::Copy> },
    { "GrayAlphaOverWhite", GrayAlpha, Everywhere, PaintPixels<2, Paint::OverWhite> },
#if defined(__x86_64__)
    { "RgbaOverWhiteAvx2", RgbAlpha, WithAvx2, PaintRgbaRowOverWhiteAvx2 },
#endif
    { "RgbaOverWhite", RgbAlpha, Everywhere, PaintRgbaRowOverWhite },
#if defined(__x86_64__)
    { "PaletteOverWhiteAvx512Vbmi", PaletteIndex, WithAvx512Vbmi, PaintPaletteRowOverWhiteAvx512Vbmi },
#endif
    { "PaletteOverWhite", PaletteIndex, Everywhere, PaintPaletteRowOverWhite },
};

}

void BlendOverWhite(Palette& palette)
{
    for (PaletteColor& color : palette.entries)
        color = { BlendOverWhite(color.blue, color.alpha), BlendOverWhite(color.green, color.alpha),
            BlendOverWhite(color.red, color.alpha), 0 };
}

std::span<const RowPainterEntry> RowPainterTable()
{
    return Painters;
}

std::optional<RowPainter> RowPainter::For(DecodedPixels pixels, const Palette* palette)
{
    for (const RowPainterEntry& entry : Painters) {
        if (entry.pixels == pixels && entry.processorRunsIt())
            return RowPainter(entry, palette);
    }
    // Blue, green and red rows need none; any other kind has a portable painter.
    assert(pixels == DecodedPixels::Bgr && "no painter of these rows");
    return std::nullopt;
}

RowPainter::RowPainter(const RowPainterEntry& entry, const Palette* palette)
{
    if (const auto* paintIndices = std::get_if<PaintIndexRow>(&entry.paint)) {
        assert(palette && "a palette picture's painter without its palette");
        m_paintIndices = *paintIndices;
        m_palette = palette;
    } else {
        m_paintPixels = std::get<PaintPixelRow>(entry.paint);
    }
}
