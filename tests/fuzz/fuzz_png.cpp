// libFuzzer target: the PNG loader on arbitrary bytes, read from a file as the program reads its
// downloads. Any outcome but a crash, a leak or a sanitizer report is fine.
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "png/PngUnit.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string& InputFile()
{
    static const std::string name = "/tmp/chartulo-fuzz-png-" + std::to_string(getpid()) + ".png";
    return name;
}

bool WriteInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(InputFile().c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!WriteInput(data, size))
        return 0;
    try {
        TBitmap bitmap;
        LoadPngBitmap(InputFile(), bitmap);
    } catch (const Exception&) {
    }
    return 0;
}
