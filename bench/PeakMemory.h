// The peak of the memory that a piece of work takes, as the kernel counts it for the process.
#pragma once

#include <cstdint>
#include <functional>

// How far the resident size rose above its size before the work, at its peak while the work ran,
// in bytes: the kernel's peak mark (VmHWM) is reset first through /proc/self/clear_refs. Throws
// std::runtime_error where the kernel offers neither.
std::int64_t PeakMemoryGrowth(const std::function<void()>& work);
