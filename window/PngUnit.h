// Loads a PNG file onto a bitmap: a chart reader (reader/) decodes it with libpng and paints it,
// blended over white, and the bitmap takes the picture it hands back.
#pragma once

#include "ipc/ReaderRecords.h"

#include <string>

class ReaderLink;
class TBitmap;

// The version text handed to libpng at each read; this one, empty, stands for the version of the
// libpng the reader is built against.
extern const char* const LibpngVersion;

// Sizes the bitmap to the picture and paints it over white, with the given reader: a chart
// source's own. Raises "Error Opening File <name>!" when the file cannot be opened and "Error
// Reading File!" when it cannot be decoded or has more than MaxPicturePixels pixels, or the
// reader's own message when it fails; the bitmap is then left as it was. A libpng that refuses the
// version text decodes nothing: the bitmap becomes 0 x 0 and nothing is raised.
void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, ReaderLink& reader, const char* libpngVersion = LibpngVersion);
// The same with a reader of the process's own, for what serves no chart source (the tools).
void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion = LibpngVersion);
