// libpng's read and information structures, destroyed together however a read ends.
#pragma once

#include <png.h>

// Creates both structures on construction and lends them out as raw pointers, valid only while the
// object lives.
class PngReadStructs {
public:
    explicit PngReadStructs(const char* libpngVersion)
        : m_png(png_create_read_struct(libpngVersion, nullptr, nullptr, nullptr))
        , m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
    }
    // With a null m_png, libpng returns at once.
    ~PngReadStructs() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngReadStructs(const PngReadStructs&) = delete;
    PngReadStructs& operator=(const PngReadStructs&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    // Must stay declared before m_info, whose initialiser reads it: members initialise in
    // declaration order.
    png_structp m_png;
    png_infop m_info;
};
