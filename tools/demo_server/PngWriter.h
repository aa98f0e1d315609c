// A small PNG encoder on libpng, for the tests, the benchmark and the tools that need PNG files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The one colour that a tRNS chunk marks transparent in a greyscale (gray) or truecolour
// (red, green, blue) picture; samples at the picture's bit depth.
struct PngTransparentColor {
    std::uint16_t gray { 0 };
    std::uint16_t red { 0 };
    std::uint16_t green { 0 };
    std::uint16_t blue { 0 };
};

struct PngPicture {
    int width { 0 };
    int height { 0 };
    int colorType { 2 };   // the PNG colour type: 0, 2, 3, 4 or 6
    int bitDepth { 8 };
    bool interlaced { false };
    // The rows from top to bottom, each as the PNG standard packs it (samples below 8 bits packed
    // from the high bits, 16-bit samples big-endian), with nothing between the rows.
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> palette;        // red, green, blue for each entry (colour type 3)
    std::vector<std::uint8_t> paletteAlpha;   // the tRNS alphas of the first palette entries
    std::optional<PngTransparentColor> transparentColor;
    std::vector<std::uint8_t> colorProfile;   // an ICC profile, written compressed as an iCCP chunk
    std::optional<int> compressionLevel;      // zlib's, from 0 (stored) to 9; libpng's own when none

    // Bytes of one row for the width, colour type and bit depth.
    std::size_t RowBytes() const;
};

// The PNG file's bytes. Throws std::runtime_error when libpng refuses the picture.
std::vector<std::uint8_t> EncodePng(const PngPicture& picture);

// Creates or overwrites the file with the encoded picture.
void WritePngFile(const std::string& fileName, const PngPicture& picture);
