#include "png/PngBareDecode.h"

#include "png/PngReadStructs.h"
#include "png/PngDecodedRows.h"

#include <csetjmp>
#include <memory>
#include <stdexcept>

namespace {

// Only plain data lives in these frames: libpng's errors jump back here.
bool ReadHeaderWithLibpng(png_structp png, png_infop info, std::FILE* stream, std::size_t* rowBytes, png_uint_32* height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, stream);
    png_read_info(png, info);
    AskForDecodedRows(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    *height = png_get_image_height(png, info);
    return true;
}

}

std::size_t BareDecodePngFile(const std::string& fileName)
{
    const PngFile file(fileName);
    if (!file.Stream())
        throw std::runtime_error("cannot open " + fileName);
    const PngReadStructs structs(PNG_LIBPNG_VER_STRING);
    std::size_t rowBytes = 0;
    png_uint_32 height = 0;
    if (!structs.Info() || !ReadHeaderWithLibpng(structs.Png(), structs.Info(), file.Stream(), &rowBytes, &height))
        throw std::runtime_error("cannot decode " + fileName);
    // The pixels and the row table, as the loader keeps its decoded rows: freed on every way out.
    const std::size_t size = rowBytes * height;
    const auto pixels = std::make_unique_for_overwrite<png_byte[]>(size);
    const auto rows = std::make_unique_for_overwrite<png_bytep[]>(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.get() + y * rowBytes;
    if (!ReadAllRows(structs.Png(), rows.get()))
        throw std::runtime_error("cannot decode " + fileName);
    return size;
}
