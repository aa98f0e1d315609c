#include "reader/png/PngRead.h"

#include "ipc/ReaderRecords.h"

#include <csetjmp>
#include <limits>

namespace {

// libpng 1.6 allocates the declared length of a text, pCAL, sCAL or sPLT chunk before reading it,
// so a file of a few bytes could cost a gigabyte: every chunk but IHDR, PLTE, tRNS and IDAT is
// skipped unread, and no single chunk may ask for more than this.
constexpr png_alloc_size_t ChunkMemoryLimit = 1 << 20;

// Sizes are formed in signed 32 bits: the largest decoded picture (interlaced colour with alpha,
// 4 bytes a pixel) and the largest row table (8 bytes a row) fit.
static_assert(MaxPicturePixels * 8 <= std::numeric_limits<std::int32_t>::max());

}

// libpng reports its errors by jumping back here; only plain data lives in this frame.
bool ReadPngHeader(PngReadContext& context)
{
    const png_structp png = context.structs.Png();
    const png_infop info = context.structs.Info();
    if (!png || !info)
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, ChunkMemoryLimit);
    png_init_io(png, context.file.Stream());
    png_set_read_status_fn(png, nullptr);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // libpng refuses sizes above 2^31 - 1 in the header.
    PngHeader& header = context.header;
    header.ImageWidth = static_cast<std::int32_t>(width);
    header.ImageHeight = static_cast<std::int32_t>(height);
    header.BitDepth = bitDepth;
    header.ColorType = colorType;
    if (std::int64_t { header.ImageWidth } * header.ImageHeight > MaxPicturePixels)
        return false;
    context.rows = AskForDecodedRows(png, info, header.ColorType, header.BitDepth);
    header.BytesPerPixel = static_cast<std::int32_t>(png_get_rowbytes(png, info) / width);
    return true;
}

bool ReadAllRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}
