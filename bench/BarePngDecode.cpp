#include "bench/BarePngDecode.h"

#include "platform/PixelMemory.h"
#include "png/pnglib.h"
#include "png/PngDecodedRows.h"
#include "png/PngReadStructs.h"

#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <utility>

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

// The file opened and read up to its image data, the loader's rows asked for.
class HeaderRead {
public:
    explicit HeaderRead(const std::string& fileName) : m_file(fileName), m_structs(PNG_LIBPNG_VER_STRING)
    {
        if (!m_file.Stream())
            throw std::runtime_error("cannot open " + fileName);
        if (!m_structs.Info() || !ReadHeaderWithLibpng(m_structs.Png(), m_structs.Info(), m_file.Stream(), &m_rowBytes, &m_height))
            throw std::runtime_error("cannot decode " + fileName);
    }

    png_structp Png() const { return m_structs.Png(); }
    std::size_t RowBytes() const { return m_rowBytes; }
    png_uint_32 Height() const { return m_height; }

private:
    const PngFile m_file;
    const PngReadStructs m_structs;
    std::size_t m_rowBytes { 0 };
    png_uint_32 m_height { 0 };
};

}

BarePngDecode::BarePngDecode(std::string fileName) : m_fileName(std::move(fileName))
{
    const HeaderRead read(m_fileName);
    m_rowBytes = read.RowBytes();
    m_height = read.Height();
    // The decoded rows as an image of one byte a pixel: memory as a bitmap of their size gets it.
    m_pixels = AllocatePixelImage(static_cast<int>(m_rowBytes), static_cast<int>(m_height), QImage::Format_Grayscale8);
    if (m_pixels.isNull())
        throw std::runtime_error("no memory for " + m_fileName);
    m_rows = std::make_unique<std::uint8_t*[]>(m_height);
    for (std::uint32_t y = 0; y < m_height; ++y) {
        m_rows[y] = m_pixels.scanLine(static_cast<int>(y));
        std::memset(m_rows[y], 0, m_rowBytes);
    }
}

void BarePngDecode::Decode()
{
    const HeaderRead read(m_fileName);
    if (read.RowBytes() != m_rowBytes || read.Height() != m_height)
        throw std::runtime_error(m_fileName + " has changed its size");
    if (!ReadAllRows(read.Png(), m_rows.get()))
        throw std::runtime_error("cannot decode " + m_fileName);
}
