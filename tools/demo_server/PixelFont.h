// A tiny built-in 5 x 7 bitmap font for the charts' titles, prices and times.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int GlyphWidth = 5;
inline constexpr int GlyphHeight = 7;
// Horizontal distance from one character to the next, one blank column included.
inline constexpr int GlyphAdvance = GlyphWidth + 1;

// Seven rows, top first; bit 4 of each row is the leftmost column. Letters are upper case only,
// lower-case letters are drawn as upper case, and characters without a glyph as blanks.
std::array<std::uint8_t, GlyphHeight> GlyphRows(char character);
