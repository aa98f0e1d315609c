// What the kernel counts of a process's memory, as /proc/<pid>/status tells it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

// A "Name:   1234 kB" field of the process's status ("VmRSS", "VmHWM", "VmPeak", "RssShmem"), in
// bytes; 0 for the calling process. None where the kernel does not tell it.
std::optional<std::int64_t> ProcessStatusBytes(const std::string& field, pid_t process = 0);
