// Decodes a PNG file with libpng and paints it, blended over what the bitmap shows, onto a bitmap.
#pragma once

#include <string>

class TBitmap;

// Sizes the bitmap to the picture and paints it. Raises "Error Opening File <name>!" when the
// file cannot be opened and "Error Reading File!" when it cannot be decoded.
void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap);
