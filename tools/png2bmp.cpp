// png2bmp IN.png OUT.bmp: loads a PNG file as the program does and saves the bitmap as a BMP file,
// to check a chart by hand or the loader against another decoder.
#include "platform/CommandHelp.h"
#include "platform/Exceptions.h"
#include "platform/System.h"
#include "window/PngUnit.h"
#include "window/vcl/Bitmap.h"

#include <cstdio>

namespace {

constexpr CommandHelp Help {
    "chartulo-png2bmp",
    "IN.png OUT.bmp",
    "Loads a PNG picture exactly as Chartulo does (libpng, transparent pixels blended over white)\n"
    "and saves it as a Windows BMP file. Exit status 0 on success, 1 when the picture cannot be\n"
    "loaded or saved (the message on stderr), 2 on wrong arguments.\n",
};

}

int main(int argc, char** argv)
{
    System::KeepStandardDescriptorsOpen();
    if (const auto exitCode = AnswerHelpVersionOrMisuse(argc, argv, Help, argc == 3))
        return *exitCode;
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
