#include "png/PngBareDecode.h"

#include "png/PngReadStructs.h"
#include "png/PngTransformations.h"

#include <csetjmp>
#include <stdexcept>

namespace {

// Only plain data lives in this frame: libpng's errors jump back here.
bool DecodeWithLibpng(png_structp png, png_infop info, std::FILE* stream, png_bytep* pixels, png_bytepp* rows,
    std::size_t* size)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, stream);
    png_read_info(png, info);
    AskLoaderTransformations(png, info, png_get_color_type(png, info), png_get_bit_depth(png, info),
        PaletteRows::Expanded);
    // png_read_image does an interlaced picture's passes itself, but warns unless asked first.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    *size = rowBytes * height;
    *pixels = static_cast<png_bytep>(png_malloc(png, *size));
    *rows = static_cast<png_bytepp>(png_malloc(png, height * sizeof(png_bytep)));
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = *pixels + y * rowBytes;
    png_read_image(png, *rows);
    return true;
}

}

std::size_t BareDecodePngFile(const std::string& fileName)
{
    const PngFile file(fileName);
    if (!file.Stream())
        throw std::runtime_error("cannot open " + fileName);
    const PngReadStructs structs(PNG_LIBPNG_VER_STRING);
    png_bytep pixels = nullptr;
    png_bytepp rows = nullptr;
    std::size_t size = 0;
    const bool decoded = structs.Info() && DecodeWithLibpng(structs.Png(), structs.Info(), file.Stream(), &pixels, &rows, &size);
    if (structs.Png()) {
        png_free(structs.Png(), rows);
        png_free(structs.Png(), pixels);
    }
    if (!decoded)
        throw std::runtime_error("cannot decode " + fileName);
    return size;
}
