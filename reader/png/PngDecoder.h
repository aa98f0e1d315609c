// Decodes a PNG file with libpng and paints the picture, blended over white, onto rows of 24-bit pixels (blue, green, red) as a bitmap of the display's format holds them:
// the reader's part of loading a chart.
#pragma once

#include "platform/FileDescriptor.h"

#include <cstddef>
#include <cstdint>

class GrowingBytes;

// 24-bit rows, rowBytes apart: whole 32-bit words each, as a bitmap's rows; Byte is const for
// rows that are only read.
template <typename Byte>
struct Rows {
    int width { 0 };
    int height { 0 };
    int rowBytes { 0 };
    Byte* data { nullptr };

    Byte* Row(int y) const { return data + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes); }
    bool Empty() const { return width == 0 || height == 0; }
    static int RowBytesOf(int width) { return (width * 3 + 3) / 4 * 4; }
};
using PixelRows = Rows<std::uint8_t>;

// Decodes the open file and paints the picture onto rows of its size, taken from `memory`, over
// white where its pixels have alpha. Raises "Error Reading File!" when the file cannot be decoded or has more than
// MaxPicturePixels pixels. A libpng that refuses the version text decodes nothing: the picture is
// empty (0 x 0).
PixelRows DecodePngPicture(FileDescriptor file, const char* libpngVersion, GrowingBytes& memory);
