// Writes an image as an uncompressed Windows BMP file.
#pragma once

#include <QImage>

#include <string>

// RGB16 images give 16 bits per pixel (BI_BITFIELDS with the 5-6-5 masks), BGR888 images 24 bits.
// A null image gives a file of 0 bytes.
void WriteBmpFile(const std::string& fileName, const QImage& image);
