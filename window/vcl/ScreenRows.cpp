#include "window/vcl/ScreenRows.h"

#include <QtEndian>

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t OpaqueAlpha = 0xFF000000u;

bool Everywhere()
{
    return true;
}

// Each pixel is one 4-byte load of its blue, green and red (and the next pixel's blue, which the
// alpha replaces); the last of a row is read byte by byte, so that no read passes the row's end.
void ToScreenRowPortable(const std::uint8_t* source, std::uint32_t* target, int width)
{
    if (width <= 0)
        return;
    const int last = width - 1;
    for (int x = 0; x < last; ++x, source += 3) {
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, source, sizeof bytes);
        target[x] = qFromLittleEndian(bytes) | OpaqueAlpha;
    }
    target[last] = OpaqueAlpha | std::uint32_t { source[2] } << 16 | std::uint32_t { source[1] } << 8 | source[0];
}

#if defined(__x86_64__)
bool WithSsse3()
{
    return __builtin_cpu_supports("ssse3");
}

// Four pixels at a time: one 16-byte load, of which a byte shuffle spreads the first twelve into
// four words, and the alpha set in each. The loads stop where the next would pass the row's end;
// the portable loop does the rest.
__attribute__((target("ssse3"))) void ToScreenRowSsse3(const std::uint8_t* source, std::uint32_t* target, int width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(OpaqueAlpha));
    int x = 0;
    for (; 3 * (x + 4) + 4 <= 3 * width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), _mm_or_si128(_mm_shuffle_epi8(pixels, spread), alpha));
    }
    ToScreenRowPortable(source + 3 * x, target + x, width - x);
}
#endif

constexpr std::array Table {
#if defined(__x86_64__)
    ScreenRowEntry { "Ssse3", WithSsse3, ToScreenRowSsse3 },
#endif
    ScreenRowEntry { "Portable", Everywhere, ToScreenRowPortable },
};

} // namespace

std::span<const ScreenRowEntry> ScreenRowTable()
{
    return Table;
}

ToScreenRow ScreenRowConversion()
{
    static const ToScreenRow chosen = [] {
        for (const ScreenRowEntry& entry : Table) {
            if (entry.processorRunsIt())
                return entry.convert;
        }
        return ToScreenRowPortable;
    }();
    return chosen;
}
