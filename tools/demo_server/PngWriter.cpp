/*
 * Turns a PngPicture into the bytes of a PNG file through libpng, in memory first and then, if
 * wanted, on disk. EncodePng checks the size and prepares row pointers, palette and transparent
 * colour in libpng's types; WriteWithLibpng feeds them to the library, whose output AppendToBuffer
 * collects. libpng reports errors by a long jump, which WriteWithLibpng turns into false and
 * EncodePng into an exception. Objects with destructors therefore live in EncodePng, outside the
 * frames that the jump skips.
 */
#include "tools/demo_server/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <fstream>
#include <stdexcept>

namespace {

// What libpng hands back to AppendToBuffer as its io pointer. The vector belongs to EncodePng; the
// flag lets it tell a failed allocation from a picture that libpng refused.
struct WriteTarget {
    std::vector<std::uint8_t>* bytes;
    bool outOfMemory;
};

// libpng calls this from its C frames: nothing may be thrown through them.
void AppendToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
    try {
        target->bytes->insert(target->bytes->end(), data, data + length);
    } catch (...) {
        target->outOfMemory = true;
    }
    // png_error does not return but jumps to the setjmp in WriteWithLibpng. It is called after the
    // catch block has ended, so the jump does not leave a handler with its exception still alive.
    if (target->outOfMemory)
        png_error(png, "out of memory");
}

// Given a null flush function, libpng may use its own, which takes the io pointer for a FILE; here
// it points to a WriteTarget.
void FlushNothing(png_structp) {}

int ChannelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Holds only plain data across the jump; libpng's errors land here and end the write.
bool WriteWithLibpng(png_structp png, png_infop info, const PngPicture& picture, png_bytepp rows,
    png_colorp palette, png_color_16p transparentColor)
{
    // setjmp gives 0 when first called and another value when an error jumps back. It must come
    // before the other libpng calls here, since any of them may jump.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
        picture.bitDepth, picture.colorType,
        picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    // Palette, transparency, profile and compression level are all set before png_write_info,
    // which writes the chunks that precede the image data.
    if (palette)
        png_set_PLTE(png, info, palette, static_cast<int>(picture.palette.size() / 3));
    if (!picture.paletteAlpha.empty() || transparentColor)
        png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()),
            transparentColor);
    if (!picture.colorProfile.empty())
        png_set_iCCP(png, info, "ICC", PNG_COMPRESSION_TYPE_BASE, picture.colorProfile.data(),
            static_cast<png_uint_32>(picture.colorProfile.size()));
    if (picture.compressionLevel)
        png_set_compression_level(png, *picture.compressionLevel);
    png_write_info(png, info);
    // For an interlaced picture this call makes the Adam7 passes itself, so the rows are always
    // given whole and in order.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

class WriteStructs {
public:
    WriteStructs()
        : m_png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr))
        , m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
        if (!m_info) {
            // The destructor does not run when the constructor throws, so a write struct that was
            // already made is freed here.
            png_destroy_write_struct(&m_png, nullptr);
            throw std::runtime_error("libpng cannot start a write");
        }
    }
    ~WriteStructs() { png_destroy_write_struct(&m_png, &m_info); }
    // A copy would free the same libpng structs a second time.
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info;
};

}

std::size_t PngPicture::RowBytes() const
{
    const auto bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(ChannelsOf(colorType))
        * static_cast<std::size_t>(bitDepth);
    // Rounds up to whole bytes: 10 pixels of 1 bit are 10 bits and take (10 + 7) / 8 = 2 bytes.
    return (bits + 7) / 8;
}

std::vector<std::uint8_t> EncodePng(const PngPicture& picture)
{
    // libpng gets bare row pointers and cannot tell where the buffer ends, so too few bytes must
    // be caught here. Surplus bytes are ignored.
    if (picture.width <= 0 || picture.height <= 0
        || picture.rows.size() < picture.RowBytes() * static_cast<std::size_t>(picture.height))
        throw std::runtime_error("PNG picture without rows for its size");

    // libpng takes non-const row pointers even for writing; it does not change the rows.
    auto* pixels = const_cast<png_bytep>(picture.rows.data());
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels + y * picture.RowBytes();

    std::vector<png_color> palette(picture.palette.size() / 3);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = { picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2] };

    png_color_16 transparentColor {};
    if (picture.transparentColor) {
        transparentColor.gray = picture.transparentColor->gray;
        transparentColor.red = picture.transparentColor->red;
        transparentColor.green = picture.transparentColor->green;
        transparentColor.blue = picture.transparentColor->blue;
    }

    std::vector<std::uint8_t> bytes;
    // Declared before structs and so destroyed after it: libpng keeps the address of target while
    // it writes.
    WriteTarget target { &bytes, false };
    WriteStructs structs;
    png_set_write_fn(structs.Png(), &target, AppendToBuffer, FlushNothing);
    if (!WriteWithLibpng(structs.Png(), structs.Info(), picture, rows.data(),
            palette.empty() ? nullptr : palette.data(),
            picture.transparentColor ? &transparentColor : nullptr))
        throw std::runtime_error(target.outOfMemory ? "out of memory while writing a PNG"
                                                    : "libpng refused the PNG picture");
    return bytes;
}

void WritePngFile(const std::string& fileName, const PngPicture& picture)
{
    // Encoding comes before the file is opened, so a refused picture does not truncate an existing
    // file.
    const auto bytes = EncodePng(picture);
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so the test after it also catches a failure at
    // that point, such as a full disk.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + fileName);
}
