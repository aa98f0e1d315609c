// What the loader asks libpng to deliver, decided in one place: the transformations, and the
// layout of the rows that they give. The loader and the benchmark's bare decode both read through
// it (reader/png/PngRead.h), so that both read the same rows.
#pragma once

#include "reader/png/pnglib.h"

// A decoded pixel: 8 bits a sample (16-bit samples cut to their high byte, samples below 8 bits
// one to a byte, grey widened to 8 bits), alpha inverted (0 opaque, 255 fully transparent). A
// grey or colour picture's tRNS chunk comes as an alpha channel; a palette picture comes as its
// indices, its palette being read apart.
enum class DecodedPixels {
    Gray,         // grey
    GrayAlpha,    // grey, inverted alpha
    Bgr,          // blue, green, red: a pixel of a 24-bit bitmap
    RgbAlpha,     // red, green, blue, inverted alpha
    PaletteIndex, // an index into the palette
};

struct DecodedRows {
    DecodedPixels pixels;
    // An interlaced picture's rows are whole only once its last pass is read.
    bool interlaced;
};

// Asks libpng for these rows of the picture whose header png_read_info has read, of the colour type
// and bit depth that the header gives, and updates the information to them. libpng reports its
// errors by jumping back to the read's setjmp: call it from frames that hold plain data only.
DecodedRows AskForDecodedRows(png_structp png, png_infop info, std::int32_t colorType, std::int32_t bitDepth);
