// The bare libpng decode of a PNG file, with the loader's transformations, into a fresh buffer:
// the floor that the loader's benchmark measures it against.
#pragma once

#include <cstddef>
#include <string>

// Decodes the whole file and returns the decoded size in bytes. Throws std::runtime_error when
// the file cannot be opened or decoded.
std::size_t BareDecodePngFile(const std::string& fileName);
