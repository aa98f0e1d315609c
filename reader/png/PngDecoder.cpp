#include "reader/png/PngDecoder.h"

#include "platform/Exceptions.h"
#include "platform/GrowingBytes.h"
#include "reader/png/PngRead.h"
#include "reader/png/PngRowPainters.h"
#include "reader/png/pnglib.h"

#include <csetjmp>
#include <memory>
#include <new>
#include <optional>

namespace {

const char* const ReadErrorMessage = "Error Reading File!";

// The decoded pixels still to be painted, by the design's names: PixelBuffer holds one row of a
// picture read row by row, or the whole of an interlaced picture, whose rows RowPointers points to.
// Rows of a 24-bit bitmap's own pixels need no painting: libpng decodes them straight into the
// picture's rows, which RowPointers then points to.
struct PngBuffers {
    std::unique_ptr<png_byte[]> PixelBuffer;
    std::unique_ptr<png_bytep[]> RowPointers;
};

// One load's state, handed by reference from step to step and released with it: the read, a
// palette picture's palette, the painter of its rows, and the buffers.
struct PngLoadingContext : PngReadContext {
    using PngReadContext::PngReadContext;

    std::optional<Palette> palette;
    std::optional<RowPainter> painter;
    PngBuffers buffers;
};

// A palette picture's palette as the file gives it: colours from PLTE, alphas (inverted) from
// tRNS. Entries that the file leaves out are black and opaque, as libpng expands them. Each entry
// is blended over white once here.
Palette ReadPalette(const PngLoadingContext& load)
{
    const png_structp png = load.structs.Png();
    const png_infop info = load.structs.Info();
    Palette palette;
    palette.entries.fill({ 0, 0, 0, 0 });
    png_colorp colors = nullptr;
    int colorCount = 0;
    if (png_get_PLTE(png, info, &colors, &colorCount) == PNG_INFO_PLTE) {
        for (int i = 0; i < colorCount && i < static_cast<int>(palette.entries.size()); ++i)
            palette.entries[static_cast<std::size_t>(i)] = { colors[i].blue, colors[i].green, colors[i].red, 0 };
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) == PngInfoTransparency && alphas) {
        for (int i = 0; i < alphaCount && i < static_cast<int>(palette.entries.size()); ++i)
            palette.entries[static_cast<std::size_t>(i)].alpha = static_cast<std::uint8_t>(255 - alphas[i]);
    }
    BlendOverWhite(palette);
    return palette;
}

// libpng reports its errors by jumping back here; only plain data lives in this frame.
bool ReadRowWithLibpng(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

// PixelBuffer for the given number of decoded rows.
void AllocPixelBuffer(PngLoadingContext& load, std::int32_t rows)
{
    try {
        load.buffers.PixelBuffer = std::make_unique_for_overwrite<png_byte[]>(
            static_cast<std::size_t>(rows * load.header.ImageWidth * load.header.BytesPerPixel));
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }
}

// RowPointers to each row of the whole picture: in PixelBuffer, or, without it, in the picture.
void AllocRowPointers(PngLoadingContext& load, const PixelRows& picture)
{
    const PngHeader& header = load.header;
    try {
        load.buffers.RowPointers = std::make_unique_for_overwrite<png_bytep[]>(static_cast<std::size_t>(header.ImageHeight));
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }
    const std::int32_t rowBytes = header.ImageWidth * header.BytesPerPixel;
    png_byte* const pixels = load.buffers.PixelBuffer.get();
    for (std::int32_t r = 0; r < header.ImageHeight; ++r)
        load.buffers.RowPointers[static_cast<std::size_t>(r)] = pixels ? pixels + rowBytes * r : picture.Row(r);
}

// The rows the picture is put together on, of its size; they are painted whole.
PixelRows NewPicture(const PngHeader& header, GrowingBytes& memory)
{
    PixelRows picture { header.ImageWidth, header.ImageHeight, PixelRows::RowBytesOf(header.ImageWidth), nullptr };
    const auto size = static_cast<std::size_t>(picture.rowBytes) * static_cast<std::size_t>(picture.height);
    try {
        picture.data = memory.Room(size).data();
    } catch (const std::bad_alloc&) {
        throw Exception("Out of system resources");
    }
    return picture;
}

// A picture that is not interlaced: each row is painted while it is fresh from libpng.
void ReadRowByRow(PngLoadingContext& load, const PixelRows& picture)
{
    if (load.painter)
        AllocPixelBuffer(load, 1);
    png_byte* const decoded = load.buffers.PixelBuffer.get();
    for (std::int32_t r = 0; r < picture.height; ++r) {
        std::uint8_t* pictureRow = picture.Row(r);
        if (!ReadRowWithLibpng(load.structs.Png(), load.painter ? decoded : pictureRow))
            throw Exception(ReadErrorMessage);
        if (load.painter)
            load.painter->Paint(decoded, pictureRow, picture.width);
    }
}

// An interlaced picture: its rows are whole only after its last pass, so libpng reads it whole
// first, and then it is painted.
void ReadWholeThenPaint(PngLoadingContext& load, const PixelRows& picture)
{
    if (load.painter)
        AllocPixelBuffer(load, picture.height);
    AllocRowPointers(load, picture);
    if (!ReadAllRows(load.structs.Png(), load.buffers.RowPointers.get()))
        throw Exception(ReadErrorMessage);
    if (!load.painter)
        return;
    for (std::int32_t r = 0; r < picture.height; ++r)
        load.painter->Paint(load.buffers.RowPointers[static_cast<std::size_t>(r)], picture.Row(r), picture.width);
}

} // namespace

PixelRows DecodePngPicture(FileDescriptor file, const char* libpngVersion, GrowingBytes& memory)
{
    PngLoadingContext load(std::move(file), libpngVersion);
    if (!load.structs.Png())
        return {};
    if (!ReadPngHeader(load))
        throw Exception(ReadErrorMessage);
    if (load.rows.pixels == DecodedPixels::PaletteIndex)
        load.palette = ReadPalette(load);
    load.painter = RowPainter::For(load.rows.pixels, load.palette ? &*load.palette : nullptr);
    const PixelRows picture = NewPicture(load.header, memory);
    if (load.rows.interlaced)
        ReadWholeThenPaint(load, picture);
    else
        ReadRowByRow(load, picture);
    memory.Commit(static_cast<std::size_t>(picture.rowBytes) * static_cast<std::size_t>(picture.height));
    return picture;
}
