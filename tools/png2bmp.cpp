// png2bmp IN.png OUT.bmp: loads a PNG file as the program does and saves the bitmap as a BMP file,
// to check a chart by hand or the loader against another decoder.
#include "Bitmap.h"
#include "Exceptions.h"
#include "PngUnit.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.png OUT.bmp\n", argv[0]);
        return 2;
    }
    try {
        TBitmap bitmap;
        LoadPngBitmap(argv[1], bitmap);
        bitmap.SaveToFile(argv[2]);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
