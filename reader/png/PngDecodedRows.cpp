#include "reader/png/PngDecodedRows.h"

#include "reader/png/VectorClones.h"

namespace {

// libpng's own png_set_bgr swaps a pixel at a time; this loop, the last of the transformations,
// swaps each row while it is in the cache, several pixels at a step. It cannot fail.
VECTOR_CLONES void SwapRedAndBlue(png_structp, png_row_infop row, png_bytep pixels)
{
    const png_uint_32 width = row->width;
    for (png_uint_32 x = 0; x < width; ++x, pixels += 3) {
        const png_byte red = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = red;
    }
}

DecodedPixels PixelsOf(png_structp png, png_infop info)
{
    if (png_get_bit_depth(png, info) != 8)
        png_error(png, "rows of another depth than 8 bits");
    switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY: return DecodedPixels::Gray;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return DecodedPixels::GrayAlpha;
    case PNG_COLOR_TYPE_RGB: return DecodedPixels::Bgr;
    case PNG_COLOR_TYPE_RGB_ALPHA: return DecodedPixels::RgbAlpha;
    case PNG_COLOR_TYPE_PALETTE: return DecodedPixels::PaletteIndex;
    default: png_error(png, "rows of an unknown colour type");
    }
}

}

DecodedRows AskForDecodedRows(png_structp png, png_infop info, std::int32_t colorType, std::int32_t bitDepth)
{
    const bool transparency = png_get_valid(png, info, PngInfoTransparency) == PngInfoTransparency;
    png_set_invert_alpha(png);
    if (colorType == PngColorTypeGray && bitDepth < 8)
        png_set_expand(png);
    // A palette picture is painted from its palette, each entry blended once: its rows stay indices.
    if (colorType != PngColorTypePalette && transparency)
        png_set_expand(png);
    if (bitDepth < 8)
        png_set_packing(png);
    // The bitmap shows 8 bits a channel: a 16-bit sample is painted by its high byte, which is all
    // that libpng keeps of it here, at half the memory.
    png_set_strip_16(png);
    // Colour without alpha then differs from a 24-bit bitmap's pixels in its order only: in the
    // bitmap's order, it is decoded straight into the bitmap's rows. Colour with alpha is painted,
    // and reordered on the way.
    if (colorType == PNG_COLOR_TYPE_RGB && !transparency)
        png_set_read_user_transform_fn(png, SwapRedAndBlue);
    const bool interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    return { PixelsOf(png, info), interlaced };
}
