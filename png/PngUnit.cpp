#include "png/PngUnit.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "png/pnglib.h"
#include "png/PngDecodedRows.h"
#include "png/PngReadStructs.h"
#include "png/PngRowPainters.h"

#include <csetjmp>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>

const char* const LibpngVersion = PNG_LIBPNG_VER_STRING;

namespace {

// The load in progress. PixelBuffer holds the decoded pixels that are still to be painted: one
// row of a picture read row by row, or the whole of an interlaced picture, whose rows RowPointers
// points to. Rows of a 24-bit bitmap's own pixels need no painting: libpng decodes them straight
// into the picture's rows, which RowPointers then points to. No buffer is held between loads.
std::unique_ptr<png_byte[]> PixelBuffer;
std::unique_ptr<png_bytep[]> RowPointers;
std::int32_t ImageWidth = 0;
std::int32_t ImageHeight = 0;
std::int32_t ColorType = 0;
std::int32_t BytesPerPixel = 0;
std::int32_t BitDepth = 0;

const char* const ReadErrorMessage = "Error Reading File!";

// The loader reads IHDR, PLTE, tRNS and IDAT only. libpng 1.6 allocates the declared length of a
// text, pCAL, sCAL or sPLT chunk before reading it, so a file of a few bytes could cost a
// gigabyte: every other chunk is skipped unread, and no single chunk may ask for more than this.
constexpr png_alloc_size_t ChunkMemoryLimit = 1 << 20;

// Sizes are formed in signed 32 bits: the largest decoded picture (interlaced colour with
// alpha, 4 bytes a pixel) and the largest row table (8 bytes a row) fit.
static_assert(MaxPicturePixels * 8 <= std::numeric_limits<std::int32_t>::max());

// Releases the decoded pixels on every way out of a load.
struct PixelBufferRelease {
    PixelBufferRelease() = default;
    PixelBufferRelease(const PixelBufferRelease&) = delete;
    PixelBufferRelease& operator=(const PixelBufferRelease&) = delete;
    ~PixelBufferRelease()
    {
        PixelBuffer.reset();
        RowPointers.reset();
    }
};

void GetHeader(png_structp png, png_infop info)
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // libpng refuses sizes above 2^31 - 1 in the header.
    ImageWidth = static_cast<std::int32_t>(width);
    ImageHeight = static_cast<std::int32_t>(height);
    BitDepth = bitDepth;
    ColorType = colorType;
}

// A palette picture's palette as the file gives it: colours from PLTE, alphas (inverted) from
// tRNS. Entries that the file leaves out are black and opaque, as libpng expands them.
void ReadPalette(png_structp png, png_infop info, Palette& palette)
{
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
}

// libpng reports its errors by jumping back here; only plain data lives in this frame. A picture
// of more than MaxPicturePixels pixels ends the read here too, before anything of its size exists.
bool ReadHeaderWithLibpng(png_structp png, png_infop info, std::FILE* stream, Palette* palette, DecodedRows* rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, ChunkMemoryLimit);
    png_init_io(png, stream);
    png_set_read_status_fn(png, nullptr);
    png_read_info(png, info);
    GetHeader(png, info);
    if (std::int64_t { ImageWidth } * ImageHeight > MaxPicturePixels)
        return false;
    if (ColorType == PngColorTypePalette)
        ReadPalette(png, info, *palette);
    *rows = AskForDecodedRows(png, info);
    GetHeader(png, info);
    BytesPerPixel = static_cast<std::int32_t>(png_get_rowbytes(png, info) / static_cast<png_size_t>(ImageWidth));
    return true;
}

bool ReadRowWithLibpng(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

// PixelBuffer for the given number of decoded rows.
void AllocPixelBuffer(std::int32_t rows)
{
    try {
        PixelBuffer = std::make_unique_for_overwrite<png_byte[]>(static_cast<std::size_t>(rows * ImageWidth * BytesPerPixel));
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }
}

// RowPointers to each row of the whole picture: in PixelBuffer, or, without it, in the picture.
void AllocRowPointers(TBitmap& picture)
{
    try {
        RowPointers = std::make_unique_for_overwrite<png_bytep[]>(static_cast<std::size_t>(ImageHeight));
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }
    const std::int32_t rowBytes = ImageWidth * BytesPerPixel;
    for (std::int32_t r = 0; r < ImageHeight; ++r)
        RowPointers[static_cast<std::size_t>(r)] = PixelBuffer ? PixelBuffer.get() + rowBytes * r : picture.ScanLine(r);
}

// The target shows through where the picture's pixels have alpha and the target has pixels.
Backdrop BackdropOver(const TBitmap& target, DecodedPixels pixels)
{
    const bool opaque = pixels == DecodedPixels::Gray || pixels == DecodedPixels::Bgr;
    return opaque || target.Empty() ? Backdrop::White : Backdrop::Pixels;
}

// The picture being put together, of the picture's size. Over the target's pixels it starts as a
// copy of them, white beyond the target's size, as the target looks once it takes the picture's
// size; over white its rows are painted whole.
TBitmap NewPicture(TBitmap& target, Backdrop backdrop)
{
    if (backdrop == Backdrop::White)
        return TBitmap::ToOverwrite(ImageWidth, ImageHeight, TPixelFormat::pf24bit);
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetHeight(ImageHeight);
    picture.SetWidth(ImageWidth);
    BitBlt(picture.Canvas()->Handle(), 0, 0, ImageWidth, ImageHeight, target.Canvas()->Handle(), 0, 0, SRCCOPY);
    return picture;
}

// A picture that is not interlaced: each row is painted while it is fresh from libpng.
void ReadRowByRow(png_structp png, TBitmap& picture, const std::optional<RowPainter>& painter)
{
    if (painter)
        AllocPixelBuffer(1);
    for (std::int32_t r = 0; r < ImageHeight; ++r) {
        std::uint8_t* pictureRow = picture.ScanLine(r);
        if (!ReadRowWithLibpng(png, painter ? PixelBuffer.get() : pictureRow))
            throw Exception(ReadErrorMessage);
        if (painter)
            painter->Paint(PixelBuffer.get(), pictureRow, ImageWidth);
    }
}

// An interlaced picture: its rows are whole only after its last pass, so libpng reads it whole
// first, and then it is painted.
void ReadWholeThenPaint(png_structp png, TBitmap& picture, const std::optional<RowPainter>& painter)
{
    if (painter)
        AllocPixelBuffer(ImageHeight);
    AllocRowPointers(picture);
    if (!ReadAllRows(png, RowPointers.get()))
        throw Exception(ReadErrorMessage);
    if (!painter)
        return;
    for (std::int32_t r = 0; r < ImageHeight; ++r)
        painter->Paint(RowPointers[static_cast<std::size_t>(r)], picture.ScanLine(r), ImageWidth);
}

// Decodes the file and puts the picture together, over what the target shows.
TBitmap ReadPngFile(const std::string& fileName, const char* libpngVersion, TBitmap& target)
{
    const PngFile file(fileName);
    if (!file.Stream())
        throw Exception("Error Opening File " + fileName + "!");
    const PngReadStructs structs(libpngVersion);
    if (!structs.Png())
        return TBitmap();
    Palette palette;
    DecodedRows rows {};
    if (!structs.Info() || !ReadHeaderWithLibpng(structs.Png(), structs.Info(), file.Stream(), &palette, &rows))
        throw Exception(ReadErrorMessage);
    const Backdrop backdrop = BackdropOver(target, rows.pixels);
    const bool palettePicture = rows.pixels == DecodedPixels::PaletteIndex;
    if (palettePicture && backdrop == Backdrop::White)
        BlendOverWhite(palette);
    TBitmap picture = NewPicture(target, backdrop);
    const std::optional<RowPainter> painter = RowPainter::For(rows.pixels, backdrop, palettePicture ? &palette : nullptr);
    if (rows.interlaced)
        ReadWholeThenPaint(structs.Png(), picture, painter);
    else
        ReadRowByRow(structs.Png(), picture, painter);
    return picture;
}

}

void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion)
{
    const PixelBufferRelease release;
    PixelBuffer.reset();
    RowPointers.reset();
    ImageHeight = 0;
    ImageWidth = 0;
    // The picture is put together apart and handed to the bitmap once it is read whole, so that a
    // file that fails halfway leaves the bitmap as it was.
    const TBitmap picture = ReadPngFile(fileName, libpngVersion, bitmap);
    bitmap.CopyPicture(picture);
}
