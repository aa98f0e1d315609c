// Deterministic bytes for test pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes that reach every value, so that alphas 0 and 255 and everything between occur; the same
// for the same seed.
inline std::vector<std::uint8_t> NoiseBytes(std::size_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}
