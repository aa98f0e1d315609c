/*
 * Decodes one PNG file again and again into the same memory. The constructor reads the header to
 * size that memory and builds a table of row pointers into it; each Decode() opens the file anew,
 * compares its size with the kept one and lets libpng write through the table.
 */
#include "bench/BarePngDecode.h"

#include "platform/System.h"
#include "reader/png/PngRead.h"
#include "window/vcl/PixelMemory.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>

namespace {

// The file opened and read up to its image data, the loader's rows asked for.
class HeaderRead : public PngReadContext {
public:
    explicit HeaderRead(const std::string& fileName) : PngReadContext(Opened(fileName), PNG_LIBPNG_VER_STRING)
    {
        if (!ReadPngHeader(*this))
            throw std::runtime_error("cannot decode " + fileName);
    }

    // The length of a decoded row without padding: 100 pixels of 3 bytes give 300.
    std::int32_t RowBytes() const { return header.ImageWidth * header.BytesPerPixel; }

private:
    static FileDescriptor Opened(const std::string& fileName)
    {
        FileDescriptor file = System::Open(fileName, O_RDONLY);
        if (!file.IsOpen())
            throw std::runtime_error("cannot open " + fileName);
        return file;
    }
};

}

BarePngDecode::BarePngDecode(std::string fileName) : m_fileName(std::move(fileName))
{
    const HeaderRead read(m_fileName);
    m_rowBytes = read.RowBytes();
    m_height = read.header.ImageHeight;
    // The decoded rows as an image of one byte a pixel: memory as a bitmap of their size gets it.
    m_pixels = AllocatePixelImage(m_rowBytes, m_height, QImage::Format_Grayscale8);
    if (m_pixels.isNull())
        throw std::runtime_error("no memory for " + m_fileName);
    m_rows = std::make_unique<std::uint8_t*[]>(static_cast<std::size_t>(m_height));
    for (std::int32_t y = 0; y < m_height; ++y) {
        // The table points into m_pixels, so it holds only while that image keeps its buffer.
        m_rows[static_cast<std::size_t>(y)] = m_pixels.scanLine(y);
        // Touching every row here leaves no first-time page faults to Decode().
        std::memset(m_rows[static_cast<std::size_t>(y)], 0, static_cast<std::size_t>(m_rowBytes));
    }
}

void BarePngDecode::Decode()
{
    const HeaderRead read(m_fileName);
    // The rows fit only the first header's size; a larger image would be written past their end.
    if (read.RowBytes() != m_rowBytes || read.header.ImageHeight != m_height)
        throw std::runtime_error(m_fileName + " has changed its size");
    if (!ReadAllRows(read.structs.Png(), m_rows.get()))
        throw std::runtime_error("cannot decode " + m_fileName);
}
