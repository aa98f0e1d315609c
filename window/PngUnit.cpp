#include "window/PngUnit.h"

#include "platform/Exceptions.h"
#include "window/links/FileKeeper.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/Bitmap.h"

#include <utility>

const char* const LibpngVersion = "";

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
