/*
 * Takes growth as the difference of two figures from the process's status: the resident size just
 * before the work and the peak once it has returned.
 */
#include "bench/PeakMemory.h"

#include "testing/ProcessStatus.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

std::int64_t StatusBytes(const std::string& field)
{
    if (const std::optional<std::int64_t> bytes = ProcessStatusBytes(field))
        return *bytes;
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

}

std::int64_t PeakMemoryGrowth(const std::function<void()>& work)
{
    {
        // "5" resets the peak resident size to the present one.
        std::ofstream clearRefs("/proc/self/clear_refs");
        if (!(clearRefs << "5" << std::flush))
            throw std::runtime_error("cannot reset the peak resident size");
    }
    const std::int64_t before = StatusBytes("VmRSS");
    work();
    // Memory freed again still counts: 50 MiB before and a peak of 80 give 30.
    return StatusBytes("VmHWM") - before;
}
