// The floor that the PNG loader is measured against: the least work any program must do to have
// a PNG file's pixels. libpng decodes the whole file, read as the loader reads it (reader/png/PngRead.h),
// into memory from the bitmaps' allocator (window/vcl/PixelMemory.h), allocated and written once
// beforehand.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

class BarePngDecode {
public:
    // Reads the file's header, and allocates and writes the memory its decoded rows take. Throws
    // when the file cannot be opened or decoded.
    explicit BarePngDecode(std::string fileName);

    // Decodes the whole file into that memory. Throws when the file cannot be opened or decoded, or
    // has changed its size.
    void Decode();

private:
    std::string m_fileName;
    std::int32_t m_rowBytes { 0 };
    std::int32_t m_height { 0 };
    QImage m_pixels;
    std::unique_ptr<std::uint8_t*[]> m_rows;
};
