// Writes an image as an uncompressed Windows BMP file.
#pragma once

#include <QImage>

#include <string>

// 24 bits per pixel (B, G, R), rows bottom-up; a null image gives a file of 0 bytes.
void WriteBmpFile(const std::string& fileName, const QImage& image);
