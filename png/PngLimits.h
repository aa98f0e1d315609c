// How large a picture the loader takes.
#pragma once

#include <cstdint>

// The most pixels a picture may have (8192 x 8192 worth). The window shows pictures unscaled, so
// a larger one shows nothing more, while a small file could declare one whose pixels fill the
// memory: such a file is refused before anything of its size is allocated.
inline constexpr std::int64_t MaxPicturePixels = std::int64_t { 8192 } * 8192;
