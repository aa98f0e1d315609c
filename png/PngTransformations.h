// The transformations the loader asks of libpng, shared with the bare decode it is measured
// against. Called after png_read_info with the header's colour type and bit depth.
#pragma once

#include "pnglib.h"

inline void AskLoaderTransformations(png_structp png, png_infop info, std::int32_t colorType, std::int32_t bitDepth)
{
    png_set_invert_alpha(png);
    if (colorType == PngColorTypePalette && bitDepth <= 8)
        png_set_expand(png);
    if (colorType == PngColorTypeGrey && bitDepth < 8)
        png_set_expand(png);
    if (png_get_valid(png, info, PngInfoTransparency) == PngInfoTransparency)
        png_set_expand(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (bitDepth == 16)
        png_set_swap(png);
}
