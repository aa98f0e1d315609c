#include "png/PngUnit.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "png/pnglib.h"
#include "png/PngRead.h"
#include "png/PngRowPainters.h"

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

const char* const LibpngVersion = PNG_LIBPNG_VER_STRING;

namespace {

const char* const ReadErrorMessage = "Error Reading File!";

// One load's state, handed by reference from step to step and released with it: the read, a
// palette picture's palette, the painter of its rows, and the decoded pixels still to be painted.
// PixelBuffer holds one row of a picture read row by row, or the whole of an interlaced picture,
// whose rows RowPointers points to. Rows of a 24-bit bitmap's own pixels need no painting: libpng
// decodes them straight into the picture's rows, which RowPointers then points to.
struct PngLoadingContext : PngReadContext {
    using PngReadContext::PngReadContext;

    std::optional<Palette> palette;
    std::optional<RowPainter> painter;
    std::unique_ptr<png_byte[]> PixelBuffer;
    std::unique_ptr<png_bytep[]> RowPointers;
};

// A palette picture's palette as the file gives it: colours from PLTE, alphas (inverted) from
// tRNS. Entries that the file leaves out are black and opaque, as libpng expands them. Over white
// each entry is blended once here.
Palette ReadPalette(const PngLoadingContext& load, Backdrop backdrop)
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
    if (backdrop == Backdrop::White)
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
        load.PixelBuffer = std::make_unique_for_overwrite<png_byte[]>(
            static_cast<std::size_t>(rows * load.ImageWidth * load.BytesPerPixel));
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }
}

// RowPointers to each row of the whole picture: in PixelBuffer, or, without it, in the picture.
void AllocRowPointers(PngLoadingContext& load, TBitmap& picture)
{
    try {
        load.RowPointers = std::make_unique_for_overwrite<png_bytep[]>(static_cast<std::size_t>(load.ImageHeight));
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }
    const std::int32_t rowBytes = load.ImageWidth * load.BytesPerPixel;
    for (std::int32_t r = 0; r < load.ImageHeight; ++r)
        load.RowPointers[static_cast<std::size_t>(r)] = load.PixelBuffer ? load.PixelBuffer.get() + rowBytes * r : picture.ScanLine(r);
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
TBitmap NewPicture(const PngLoadingContext& load, TBitmap& target, Backdrop backdrop)
{
    if (backdrop == Backdrop::White)
        return TBitmap::ToOverwrite(load.ImageWidth, load.ImageHeight, TPixelFormat::pf24bit);
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetHeight(load.ImageHeight);
    picture.SetWidth(load.ImageWidth);
    BitBlt(picture.Canvas()->Handle(), 0, 0, load.ImageWidth, load.ImageHeight, target.Canvas()->Handle(), 0, 0, SRCCOPY);
    return picture;
}

// A picture that is not interlaced: each row is painted while it is fresh from libpng.
void ReadRowByRow(PngLoadingContext& load, TBitmap& picture)
{
    if (load.painter)
        AllocPixelBuffer(load, 1);
    for (std::int32_t r = 0; r < load.ImageHeight; ++r) {
        std::uint8_t* pictureRow = picture.ScanLine(r);
        if (!ReadRowWithLibpng(load.structs.Png(), load.painter ? load.PixelBuffer.get() : pictureRow))
            throw Exception(ReadErrorMessage);
        if (load.painter)
            load.painter->Paint(load.PixelBuffer.get(), pictureRow, load.ImageWidth);
    }
}

// An interlaced picture: its rows are whole only after its last pass, so libpng reads it whole
// first, and then it is painted.
void ReadWholeThenPaint(PngLoadingContext& load, TBitmap& picture)
{
    if (load.painter)
        AllocPixelBuffer(load, load.ImageHeight);
    AllocRowPointers(load, picture);
    if (!ReadAllRows(load.structs.Png(), load.RowPointers.get()))
        throw Exception(ReadErrorMessage);
    if (!load.painter)
        return;
    for (std::int32_t r = 0; r < load.ImageHeight; ++r)
        load.painter->Paint(load.RowPointers[static_cast<std::size_t>(r)], picture.ScanLine(r), load.ImageWidth);
}

// Decodes the file and puts the picture together, over what the target shows.
TBitmap ReadPngFile(const std::string& fileName, const char* libpngVersion, TBitmap& target)
{
    PngLoadingContext load(fileName, libpngVersion);
    if (!load.structs.Png())
        return TBitmap();
    if (!ReadPngHeader(load))
        throw Exception(ReadErrorMessage);
    const Backdrop backdrop = BackdropOver(target, load.rows.pixels);
    if (load.rows.pixels == DecodedPixels::PaletteIndex)
        load.palette = ReadPalette(load, backdrop);
    load.painter = RowPainter::For(load.rows.pixels, backdrop, load.palette ? &*load.palette : nullptr);
    TBitmap picture = NewPicture(load, target, backdrop);
    if (load.rows.interlaced)
        ReadWholeThenPaint(load, picture);
    else
        ReadRowByRow(load, picture);
    return picture;
}

}

void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion)
{
    // The picture is put together apart and handed to the bitmap once it is read whole, so that a
    // file that fails halfway leaves the bitmap as it was.
    const TBitmap picture = ReadPngFile(fileName, libpngVersion, bitmap);
    bitmap.CopyPicture(picture);
}
