#include "bench/PeakMemory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A line "Name:   1234 kB" of /proc/self/status, in bytes.
std::int64_t StatusBytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":"))
            return std::stoll(line.substr(name.size() + 1)) * 1024;
    }
    throw std::runtime_error("no " + name + " in /proc/self/status");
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
    return StatusBytes("VmHWM") - before;
}
