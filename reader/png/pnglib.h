// The loader's binding to libpng: the library's declarations, the constants the loader tests, and
// the file stream that libpng reads from.
#pragma once

#include "platform/Exceptions.h"
#include "platform/FileDescriptor.h"

#include <png.h>

#include <cstdint>
#include <cstdio>

inline constexpr std::int32_t PngColorTypeGray = 0;       // PNG_COLOR_TYPE_GRAY
inline constexpr std::int32_t PngColorTypePalette = 3;    // PNG_COLOR_TYPE_PALETTE
inline constexpr std::int32_t PngInfoTransparency = 0x10; // PNG_INFO_tRNS

static_assert(PngColorTypeGray == PNG_COLOR_TYPE_GRAY && PngColorTypePalette == PNG_COLOR_TYPE_PALETTE
    && PngInfoTransparency == PNG_INFO_tRNS);

// An open file as the C stream that png_init_io takes; closed when it goes.
class PngFile {
public:
    // Raises "Error Reading File!" when no stream can be made of it.
    explicit PngFile(FileDescriptor file) : m_stream(::fdopen(file.Get(), "rb"))
    {
        if (!m_stream)
            throw Exception("Error Reading File!");
        file.Release();
    }
    ~PngFile() { std::fclose(m_stream); }
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    std::FILE* Stream() const { return m_stream; }

private:
    std::FILE* m_stream;
};
