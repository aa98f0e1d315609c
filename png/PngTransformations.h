// The transformations that give the decoded layouts, shared by the loader and the bare decode it
// is measured against. Called after png_read_info with the header's colour type and bit depth.
#pragma once

#include "png/pnglib.h"

// How a palette picture's rows come: expanded by libpng to colours (and alpha, with a tRNS
// chunk), or as one palette index a pixel.
enum class PaletteRows { Expanded, Indices };

inline void AskLoaderTransformations(png_structp png, png_infop info, std::int32_t colorType, std::int32_t bitDepth,
    PaletteRows paletteRows)
{
    const bool indices = colorType == PngColorTypePalette && paletteRows == PaletteRows::Indices;
    png_set_invert_alpha(png);
    if (colorType == PngColorTypePalette && bitDepth <= 8 && !indices)
        png_set_expand(png);
    if (colorType == PngColorTypeGray && bitDepth < 8)
        png_set_expand(png);
    if (!indices && png_get_valid(png, info, PngInfoTransparency) == PngInfoTransparency)
        png_set_expand(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (bitDepth == 16)
        png_set_swap(png);
}
