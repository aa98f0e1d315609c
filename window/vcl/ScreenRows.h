// Turns rows of 24-bit pixels (blue, green, red) into the screen's 32-bit pixels (blue, green, red,
// opaque alpha, as Qt's RGB32 lies in memory): what the picture control does to every picture it
// is given. Every way stands in one table, by name, beside the test of whether the processor can
// run it: the control takes the first it can, the tests run each of them.
#pragma once

#include <cstdint>
#include <span>

// Turns `width` pixels of the source row into the target row; reads no byte past the source's
// 3 x width.
using ToScreenRow = void (*)(const std::uint8_t* source, std::uint32_t* target, int width);

struct ScreenRowEntry {
    const char* name;
    bool (*processorRunsIt)();
    ToScreenRow convert;
};

// Every way, the fastest first and the portable one, which every processor runs, last.
std::span<const ScreenRowEntry> ScreenRowTable();

// The first way in the table that the processor runs.
ToScreenRow ScreenRowConversion();
