// Charts as PNG pictures, in each pixel layout that the loader paints its own way, and a chart of
// any size that is the same at every call, for the tests and the benchmarks.
#pragma once

#include "tools/demo_server/PngWriter.h"

class PixelCanvas;

enum class ChartEncoding {
    Rgb,              // truecolour, what the chart shows over white
    PaletteWithAlpha, // indexed colour, the transparency through tRNS
    Rgba,             // truecolour with alpha
    TranslucentRgba,  // truecolour with alpha, every pixel translucent, the alpha changing from pixel to pixel
};

// The chart's pixels as a PNG picture of the encoding. Throws std::runtime_error when a palette
// would need more than 256 entries.
PngPicture ChartPngPicture(const PixelCanvas& canvas, ChartEncoding encoding, bool interlaced = false);

// A chart without texts over a transparent background: grid lines, a price line with soft edges
// and an area under it that grows more opaque downwards, of the same prices at every size. The
// same picture at every call.
PngPicture ChartPicture(ChartEncoding encoding, int width, int height, bool interlaced);
