#include "PngUnit.h"

#include "Bitmap.h"
#include "Exceptions.h"
#include "PngTransformations.h"
#include "pnglib.h"

#include <bit>
#include <csetjmp>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

const char* const LibpngVersion = PNG_LIBPNG_VER_STRING;

namespace {

// The decoded picture of the load in progress; no buffer is held between loads.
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

struct TRect {
    int Left;
    int Top;
    int Right;
    int Bottom;
};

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

// The read and information structures, destroyed together however the read ends.
class PngReadStructs {
public:
    explicit PngReadStructs(const char* libpngVersion)
        : m_png(png_create_read_struct(libpngVersion, nullptr, nullptr, nullptr))
        , m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
    }
    ~PngReadStructs() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngReadStructs(const PngReadStructs&) = delete;
    PngReadStructs& operator=(const PngReadStructs&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info;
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

// libpng reports its errors by jumping back here; only plain data lives in this frame.
bool ReadHeaderWithLibpng(png_structp png, png_infop info, std::FILE* stream)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, ChunkMemoryLimit);
    png_init_io(png, stream);
    png_set_read_status_fn(png, nullptr);
    png_read_info(png, info);
    GetHeader(png, info);
    AskLoaderTransformations(png, info, ColorType, BitDepth);
    png_read_update_info(png, info);
    GetHeader(png, info);
    BytesPerPixel = static_cast<std::int32_t>(png_get_rowbytes(png, info) / static_cast<png_size_t>(ImageWidth));
    return true;
}

bool ReadRowsWithLibpng(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

// Blends colour c over target value d by the inverted alpha a (0 opaque, 255 transparent):
// (d * a + (255 - a) * c) / 255, the remainder dropped. For every x up to 255 * 255,
// x / 255 equals (x + 1 + (x >> 8)) >> 8, which stays within 16 bits.
template <typename Value>
inline Value DivideBy255(Value x)
{
    return (x + 1 + (x >> 8)) >> 8;
}

inline std::uint8_t Blend(unsigned d, unsigned c, unsigned a)
{
    return static_cast<std::uint8_t>(DivideBy255(d * a + (255 - a) * c));
}

// The blend loops vectorise far better with AVX2; the processor picks its version at load time.
#if defined(__x86_64__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

// Paints decoded pixels onto a 24-bit (blue, green, red) row. Grey layouts have 1 or 2 channels,
// colour layouts 3 or 4; the last of 2 or 4 is the inverted alpha. 16-bit samples come low byte
// first and are painted by their high byte.
template <int Channels, int SampleBytes, bool Blended = Channels % 2 == 0>
inline void ComposePixels(const png_byte* source, std::uint8_t* target, int count)
{
    constexpr int High = SampleBytes - 1;
    constexpr bool Colour = Channels >= 3;
    constexpr int Green = Colour ? SampleBytes + High : High;
    constexpr int Blue = Colour ? 2 * SampleBytes + High : High;
    constexpr int Alpha = (Channels - 1) * SampleBytes + High;
    for (int x = 0; x < count; ++x, source += Channels * SampleBytes, target += 3) {
        if constexpr (Blended) {
            const unsigned a = source[Alpha];
            target[0] = Blend(target[0], source[Blue], a);
            target[1] = Blend(target[1], source[Green], a);
            target[2] = Blend(target[2], source[High], a);
        } else {
            target[0] = source[Blue];
            target[1] = source[Green];
            target[2] = source[High];
        }
    }
}

enum class Coverage { Transparent, Opaque, Mixed };

constexpr int CoverageRun = 32;

// Charts are mostly spans of fully transparent or fully opaque pixels: a span of 8-bit RGBA
// pixels whose inverted alphas are all 255 leaves the target as it is, one whose alphas are all 0
// is copied. Judged on runs of 32 pixels, read as 64-bit words of two pixels each.
inline Coverage CoverageOf(const png_byte* source)
{
    constexpr std::uint64_t Alphas = std::endian::native == std::endian::little ? 0xFF000000FF000000u : 0x000000FF000000FFu;
    std::uint64_t words[CoverageRun / 2];
    std::memcpy(words, source, sizeof words);
    std::uint64_t all = Alphas;
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) {
        all &= word;
        any |= word;
    }
    if ((all & Alphas) == Alphas)
        return Coverage::Transparent;
    return (any & Alphas) == 0 ? Coverage::Opaque : Coverage::Mixed;
}

VECTOR_CLONES void ComposeRgbRow(const png_byte* source, std::uint8_t* target, int width)
{
    ComposePixels<3, 1>(source, target, width);
}

VECTOR_CLONES void ComposeRgbaRow(const png_byte* source, std::uint8_t* target, int width)
{
    int x = 0;
    while (x + CoverageRun <= width) {
        const Coverage coverage = CoverageOf(source + 4 * x);
        int end = x + CoverageRun;
        while (end + CoverageRun <= width && CoverageOf(source + 4 * end) == coverage)
            end += CoverageRun;
        if (coverage == Coverage::Opaque)
            ComposePixels<4, 1, false>(source + 4 * x, target + 3 * x, end - x);
        else if (coverage == Coverage::Mixed)
            ComposePixels<4, 1>(source + 4 * x, target + 3 * x, end - x);
        x = end;
    }
    ComposePixels<4, 1>(source + 4 * x, target + 3 * x, width - x);
}

using RowComposer = void (*)(const png_byte*, std::uint8_t*, int);

// The painter for the decoded layout, none for a layout libpng never delivers here.
RowComposer ComposerFor(std::int32_t bitDepth, std::int32_t bytesPerPixel)
{
    if (bitDepth == 16) {
        switch (bytesPerPixel) {
        case 2: return ComposePixels<1, 2>;
        case 4: return ComposePixels<2, 2>;
        case 6: return ComposePixels<3, 2>;
        case 8: return ComposePixels<4, 2>;
        default: return nullptr;
        }
    }
    switch (bytesPerPixel) {
    case 1: return ComposePixels<1, 1>;
    case 2: return ComposePixels<2, 1>;
    case 3: return ComposeRgbRow;
    case 4: return ComposeRgbaRow;
    default: return nullptr;
    }
}

bool FitsInt32(std::int64_t size)
{
    return size <= std::numeric_limits<std::int32_t>::max();
}

void AllocPixelBuffers()
{
    PixelBuffer.reset();
    RowPointers.reset();
    const std::int32_t bufferSize = ImageHeight * ImageWidth * BytesPerPixel;
    if (bufferSize > 0)
        PixelBuffer = std::make_unique_for_overwrite<png_byte[]>(static_cast<std::size_t>(bufferSize));
    if (ImageHeight > 0)
        RowPointers = std::make_unique_for_overwrite<png_bytep[]>(static_cast<std::size_t>(ImageHeight));
    if (PixelBuffer && RowPointers) {
        const std::int32_t rowBytes = ImageWidth * BytesPerPixel;
        for (std::int32_t i = 0; i < ImageHeight; ++i)
            RowPointers[static_cast<std::size_t>(i)] = PixelBuffer.get() + rowBytes * i;
    }
}

void ReadPngFile(const std::string& fileName, const char* libpngVersion)
{
    const PngFile file(fileName);
    if (!file.Stream())
        throw Exception("Error Opening File " + fileName + "!");
    const PngReadStructs structs(libpngVersion);
    if (!structs.Png())
        return;
    if (!structs.Info() || !ReadHeaderWithLibpng(structs.Png(), structs.Info(), file.Stream()))
        throw Exception(ReadErrorMessage);

    const auto bufferSize = std::int64_t { ImageHeight } * ImageWidth * BytesPerPixel;
    const auto tableSize = std::int64_t { ImageHeight } * std::int64_t { sizeof(png_bytep) };
    if (!FitsInt32(bufferSize) || !FitsInt32(tableSize) || !ComposerFor(BitDepth, BytesPerPixel))
        throw Exception(ReadErrorMessage);
    try {
        AllocPixelBuffers();
    } catch (const std::bad_alloc&) {
        throw Exception(ReadErrorMessage);
    }

    if (PixelBuffer && RowPointers && !ReadRowsWithLibpng(structs.Png(), RowPointers.get()))
        throw Exception(ReadErrorMessage);
}

void ComposeOnCanvas(TCanvas& canvas, const TRect& rectangle)
{
    TBitmap composed;
    composed.SetHeight(ImageHeight);
    composed.SetWidth(ImageWidth);
    composed.SetPixelFormat(TPixelFormat::pf24bit);
    BitBlt(composed.Canvas()->Handle(), 0, 0, ImageWidth, ImageHeight, canvas.Handle(), rectangle.Left,
        rectangle.Top, SRCCOPY);

    const RowComposer composeRow = ComposerFor(BitDepth, BytesPerPixel);
    if (PixelBuffer && composeRow) {
        const auto sourceRowBytes = static_cast<std::size_t>(ImageWidth) * static_cast<std::size_t>(BytesPerPixel);
        const png_byte* source = PixelBuffer.get();
        for (std::int32_t r = 0; r < ImageHeight; ++r, source += sourceRowBytes)
            composeRow(source, composed.ScanLine(r), ImageWidth);
    }

    BitBlt(canvas.Handle(), rectangle.Left, rectangle.Top, ImageWidth, ImageHeight, composed.Canvas()->Handle(),
        0, 0, SRCCOPY);
}

}

void LoadPngBitmap(const std::string& fileName, TBitmap& bitmap, const char* libpngVersion)
{
    const PixelBufferRelease release;
    PixelBuffer.reset();
    RowPointers.reset();
    ImageHeight = 0;
    ImageWidth = 0;
    ReadPngFile(fileName, libpngVersion);
    bitmap.SetWidth(ImageWidth);
    bitmap.SetHeight(ImageHeight);
    const TRect rectangle { 0, 0, bitmap.Width(), bitmap.Height() };
    ComposeOnCanvas(*bitmap.Canvas(), rectangle);
}
