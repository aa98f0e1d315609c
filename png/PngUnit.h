// Loads a PNG file onto a bitmap: the chart reader (reader/) decodes it with libpng and paints it,
// blended over what the bitmap shows, and the bitmap takes the picture it hands back.
#pragma once

#include "png/PngLimits.h"

#include <string>

class TBitmap;

// The version text of the libpng the loader is built against, handed to libpng at each read.
extern const char* const LibpngVersion;

// Sizes the bitmap to the picture and paints it. Raises "Error Opening File <name>!" when the
// file cannot be opened and "Error Reading File!" when it cannot be decoded or has more than
// MaxPicturePixels pixels, or the reader's own message when it fails; the bitmap is then left as
// it was. A libpng that refuses the version text decodes nothing: the bitmap becomes 0 x 0 and
// nothing is raised.
void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion = LibpngVersion);
