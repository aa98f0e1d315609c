#include "png/PngUnit.h"

#include "files/FileKeeper.h"
#include "platform/Exceptions.h"
#include "reader/ReaderLink.h"
#include "vcl/Bitmap.h"

#include <png.h>

#include <utility>

const char* const LibpngVersion = PNG_LIBPNG_VER_STRING;

void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, ReaderLink& reader, const char* libpngVersion)
{
    FileDescriptor file = OpenToRead(fileName);
    if (!file.IsOpen())
        throw Exception("Error Opening File " + fileName + "!");
    ReaderLink::Picture picture = reader.Decode(std::move(file), libpngVersion);
    // The picture is put together apart and handed to the bitmap once it is read whole, so that a
    // file that fails halfway leaves the bitmap as it was.
    bitmap.CopyPicture(TBitmap::OfRows(picture.width, picture.height, picture.rowBytes, std::move(picture.rows)));
}

void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion)
{
    static ReaderLink reader;
    LoadPngBitmap(fileName, bitmap, reader, libpngVersion);
}
