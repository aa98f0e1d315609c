#include "png/PngUnit.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "png/pnglib.h"
#include "png/PngReadStructs.h"
#include "png/PngRowPainters.h"
#include "png/PngTransformations.h"

#include <csetjmp>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>

const char* const LibpngVersion = PNG_LIBPNG_VER_STRING;

namespace {

// The load in progress. Each row is painted while it is fresh from libpng, so PixelBuffer holds
// one decoded row, or the whole picture when it is interlaced (a row is complete only after the
// last pass that brings pixels to it); a picture decoded straight into the bitmap's rows needs
// none. No buffer is held between loads.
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

// Sizes are formed in signed 32 bits: the largest decoded picture (interlaced colour with alpha,
// 4 bytes a pixel) and the largest row table (8 bytes a row) fit.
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

// The palette as the file gives it, taken before libpng's transformations begin: colours from
// PLTE, alphas (inverted) from tRNS. Entries that the file leaves out are black and opaque, as
// libpng expands them.
void ReadPalette(png_structp png, png_infop info, Palette& palette)
{
    palette.fill({ 0, 0, 0, 0 });
    png_colorp colors = nullptr;
    int colorCount = 0;
    if (png_get_PLTE(png, info, &colors, &colorCount) == PNG_INFO_PLTE) {
        for (int i = 0; i < colorCount && i < static_cast<int>(palette.size()); ++i)
            palette[static_cast<std::size_t>(i)] = { colors[i].blue, colors[i].green, colors[i].red, 0 };
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) == PngInfoTransparency && alphas) {
        for (int i = 0; i < alphaCount && i < static_cast<int>(palette.size()); ++i)
            palette[static_cast<std::size_t>(i)].alpha = static_cast<std::uint8_t>(255 - alphas[i]);
    }
}

// libpng reports its errors by jumping back here; only plain data lives in this frame. A picture
// of more than MaxPicturePixels pixels ends the read here too, before anything of its size exists.
bool ReadHeaderWithLibpng(png_structp png, png_infop info, std::FILE* stream, Palette* palette, int* passes)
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
    ReadPalette(png, info, *palette);
    AskLoaderTransformations(png, info, ColorType, BitDepth, PaletteRows::Indices);
    // The bitmap shows 8 bits a channel: a 16-bit sample is painted by its high byte, which is
    // all that libpng keeps of it here, at half the memory.
    png_set_strip_16(png);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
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

// PixelBuffer for the given number of decoded rows, and RowPointers to each of them.
void AllocPixelBuffers(std::int32_t rows)
{
    PixelBuffer.reset();
    RowPointers.reset();
    const std::int32_t rowBytes = ImageWidth * BytesPerPixel;
    try {
        PixelBuffer = std::make_unique_for_overwrite<png_byte[]>(static_cast<std::size_t>(rows * rowBytes));
        RowPointers = std::make_unique_for_overwrite<png_bytep[]>(static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }
    for (std::int32_t i = 0; i < rows; ++i)
        RowPointers[static_cast<std::size_t>(i)] = PixelBuffer.get() + rowBytes * i;
}

// Sizes the picture being put together, and gives it what the target shows where the picture goes,
// white beyond the target's present size, as the target shows once it takes the picture's size.
// A picture that covers every pixel needs nothing of the target.
void PrepareComposition(TBitmap& composed, TBitmap& target, const RowPainter& painter)
{
    composed.SetHeight(ImageHeight);
    composed.SetWidth(ImageWidth);
    composed.SetPixelFormat(TPixelFormat::pf24bit);
    if (!painter.PaintsInPlace())
        BitBlt(composed.Canvas()->Handle(), 0, 0, ImageWidth, ImageHeight, target.Canvas()->Handle(), 0, 0, SRCCOPY);
}

// Paints decoded row r over what the picture being put together shows there.
void ComposeRow(TBitmap& composed, std::int32_t r, const png_byte* source, const RowPainter& painter)
{
    if (composed.RowUnpainted(r))
        painter.PaintOverWhite(source, composed.ScanLineToOverwrite(r), ImageWidth);
    else
        painter.PaintOver(source, composed.ScanLine(r), ImageWidth);
}

// The last pass that brings pixels to row r (Adam7 passes 0 to 6 of an interlaced picture): once
// libpng has read the row in that pass, the row is complete.
int LastPassOfRow(std::int32_t r, int passes)
{
    const auto width = static_cast<png_uint_32>(ImageWidth);
    for (int pass = passes - 1; pass > 0; --pass) {
        if (PNG_ROW_IN_INTERLACE_PASS(r, pass) && PNG_PASS_COLS(width, pass) != 0)
            return pass;
    }
    return 0;
}

// Reads every row, pass by pass as libpng puts an interlaced picture together, and paints each row
// onto the picture being put together as soon as it is complete, while it is fresh from libpng.
// An interlaced picture's decoded rows stay in PixelBuffer until their last pass.
void ReadRowsOnto(png_structp png, TBitmap& composed, const RowPainter& painter, int passes)
{
    const bool interlaced = passes > 1;
    if (!painter.PaintsInPlace())
        AllocPixelBuffers(interlaced ? ImageHeight : 1);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::int32_t r = 0; r < ImageHeight; ++r) {
            const png_bytep row = painter.PaintsInPlace() ? composed.ScanLineToOverwrite(r)
                                                          : RowPointers[static_cast<std::size_t>(interlaced ? r : 0)];
            if (!ReadRowWithLibpng(png, row))
                throw Exception(ReadErrorMessage);
            if (pass != LastPassOfRow(r, passes))
                continue;
            if (painter.PaintsInPlace())
                painter.PaintInPlace(row, ImageWidth);
            else
                ComposeRow(composed, r, row, painter);
        }
    }
}

// Decodes the file and puts the picture together in `composed`, over what the target shows.
void ReadPngFile(const std::string& fileName, const char* libpngVersion, TBitmap& target, TBitmap& composed)
{
    const PngFile file(fileName);
    if (!file.Stream())
        throw Exception("Error Opening File " + fileName + "!");
    const PngReadStructs structs(libpngVersion);
    if (!structs.Png())
        return;
    Palette palette;
    int passes = 1;
    if (!structs.Info() || !ReadHeaderWithLibpng(structs.Png(), structs.Info(), file.Stream(), &palette, &passes))
        throw Exception(ReadErrorMessage);
    const std::optional<RowPainter> painter = RowPainter::For({ ColorType, BitDepth, BytesPerPixel }, palette);
    if (!painter)
        throw Exception(ReadErrorMessage);
    PrepareComposition(composed, target, *painter);
    ReadRowsOnto(structs.Png(), composed, *painter, passes);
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
    TBitmap composed;
    ReadPngFile(fileName, libpngVersion, bitmap, composed);
    bitmap.SetWidth(ImageWidth);
    bitmap.SetHeight(ImageHeight);
    BitBlt(bitmap.Canvas()->Handle(), 0, 0, ImageWidth, ImageHeight, composed.Canvas()->Handle(), 0, 0, SRCCOPY);
}
