// Chart-like PNG pictures for the benchmark and the tests: mostly white, grid lines, a price line
// with soft edges and a gradient under it. Deterministic, so every run sees the same files.
#pragma once

#include "png/PngWriter.h"

enum class ChartKind {
    Rgb,              // truecolour on white
    PaletteWithAlpha, // indexed colour, the background transparent through tRNS
    Rgba,             // truecolour with alpha, the background transparent, the gradient translucent
    TranslucentRgba,  // truecolour with alpha, every pixel translucent, the alpha changing from pixel to pixel
};

PngPicture ChartPicture(ChartKind kind, int width, int height, bool interlaced);
