// Decodes a PNG file with libpng and paints it, blended over what the bitmap shows, onto a bitmap.
#pragma once

#include <cstdint>
#include <string>

class TBitmap;

// The version text of the libpng the loader is built against, handed to libpng at each read.
extern const char* const LibpngVersion;

// The most pixels a picture may have (8192 x 8192 worth). The window shows pictures unscaled, so
// a larger one shows nothing more, while a small file could declare one whose pixels fill the
// memory: such a file is refused before anything of its size is allocated.
inline constexpr std::int64_t MaxPicturePixels = std::int64_t { 8192 } * 8192;

// Sizes the bitmap to the picture and paints it. Raises "Error Opening File <name>!" when the
// file cannot be opened and "Error Reading File!" when it cannot be decoded or has more than
// MaxPicturePixels pixels; the bitmap is then left as it was. A libpng that refuses the version
// text decodes nothing: the bitmap becomes 0 x 0 and nothing is raised.
void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion = LibpngVersion);
