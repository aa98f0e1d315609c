#include "PngUnit.h"

#include "Bitmap.h"
#include "Exceptions.h"

void LoadPngBitmap(const std::string&, TBitmap&)
{
    throw Exception("Error Reading File!");
}
