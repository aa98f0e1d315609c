#include "png/PngUnit.h"

#include "files/FileKeeper.h"
#include "platform/Exceptions.h"
#include "reader/ReaderLink.h"
#include "vcl/Bitmap.h"

#include <png.h>

#include <utility>


const char* const LibpngVersion = PNG_LIBPNG_VER_STRING;

void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion)
{
    FileDescriptor file = OpenToRead(fileName);
    if (!file.IsOpen())
        throw Exception("Error Opening File " + fileName + "!");
    // Where the picture has alpha, what the bitmap shows is the backdrop, as 24-bit rows.
    TBitmap shown;
    ReaderLink::Pixels backdrop;
    if (!bitmap.Empty()) {
        shown.SetPixelFormat(TPixelFormat::pf24bit);
        shown.CopyPicture(bitmap);
        backdrop = { shown.Width(), shown.Height(), static_cast<int>(shown.Image().bytesPerLine()), std::as_const(shown).ScanLine(0) };
    }
    ReaderLink::Picture picture = ReaderLink::Shared().Decode(std::move(file), libpngVersion, backdrop.rows ? &backdrop : nullptr);
    // The picture is put together apart and handed to the bitmap once it is read whole, so that a
    // file that fails halfway leaves the bitmap as it was.
    bitmap.CopyPicture(TBitmap::OfRows(picture.width, picture.height, picture.rowBytes, std::move(picture.rows)));
}
