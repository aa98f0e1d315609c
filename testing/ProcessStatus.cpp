/*
 * Finds one field by scanning a process's status file in /proc line by line.
 */
#include "testing/ProcessStatus.h"

#include <fstream>

std::optional<std::int64_t> ProcessStatusBytes(const std::string& field, pid_t process)
{
    std::ifstream status(process == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        // "VmRSS:   1234 kB" gives 1234 * 1024 = 1263616.
        if (line.starts_with(field + ":"))
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return std::nullopt;
}
