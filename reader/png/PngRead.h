// The start of a read of a PNG file, shared by the loader and the benchmark's floor so that both
// read the same chunks and ask libpng for the same rows: the file, libpng's structures and what the
// header says, and the steps that fill them.
#pragma once

#include "platform/FileDescriptor.h"
#include "reader/png/PngDecodedRows.h"
#include "reader/png/PngReadStructs.h"
#include "reader/png/pnglib.h"

#include <cstdint>
#include <utility>

// The header as the file gives it, and the bytes of a decoded pixel, by the design's names.
struct PngHeader {
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    std::int32_t BitDepth = 0;
    std::int32_t ColorType = 0;
    std::int32_t BytesPerPixel = 0;
};

struct PngReadContext {
    // The file's stream, then libpng's structures.
    PngReadContext(FileDescriptor file, const char* libpngVersion) : file(std::move(file)), structs(libpngVersion) {}

    const PngFile file;
    // Without a read structure when libpng refuses the version text.
    const PngReadStructs structs;
    PngHeader header;
    // The decoded rows that libpng was asked for.
    DecodedRows rows {};
};

// Reads the file up to its image data, only the chunks that the loader uses, takes the header and
// asks for the decoded rows. False when there are no structures, when libpng reports an error, and
// when the picture has more than MaxPicturePixels pixels, before anything of its size exists.
bool ReadPngHeader(PngReadContext& context);

// Reads every row of the picture, each pass of an interlaced one, into the given rows
// (png_read_image); false when libpng reports an error.
bool ReadAllRows(png_structp png, png_bytepp rows);
