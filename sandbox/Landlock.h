// Confinement with Landlock, the kernel's sandbox for unprivileged processes: once applied, the
// process and everything it starts open files, list folders and connect over TCP only where the
// rules allow, for good. What the kernel's version of Landlock cannot confine stays open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct LandlockRules {
    // Files and folders, with everything beneath them, that may be read and run.
    std::vector<std::filesystem::path> runnable;
    // Files and folders, with everything beneath them, that may be read.
    std::vector<std::filesystem::path> readable;
    // Folders beneath which files may also be created, written, renamed and removed, but not
    // run; a device or a pipe named here may be read and written.
    std::vector<std::filesystem::path> writable;
    // The only TCP ports that connections may go to; none may be listened on.
    std::vector<std::uint16_t> tcpPorts;
    // Abstract Unix sockets made outside the process are out of its reach too (from version 6).
    bool scopeAbstractSockets { false };
    // Files already open (O_PATH will do) that may be read and run: each as it was opened,
    // whatever has been renamed over its path since.
    std::vector<int> runnableOpen {};
};

// The version of Landlock that the kernel offers: 0 with the error number when it offers none
// (ENOSYS: a kernel without Landlock; EOPNOTSUPP: turned off at boot).
struct LandlockSupport {
    int version { 0 };
    int error { 0 };
};
LandlockSupport QueryLandlock();

// What the version confines, as --version says it: "Landlock 7 (files, TCP ports, signals)",
// or "none (this kernel has no Landlock)".
std::string DescribeConfinement(const LandlockSupport& support);

// Which threads a confinement binds.
enum class LandlockThreads {
    Every,       // every thread of the process, one signal to each (EveryThread.h)
    CallingOnly, // the calling thread, for a process that starts none and has no /proc to list them
};

// Confines the threads to the rules, with the rights the given version knows: files from version
// 1, TCP ports from 4, signals to processes outside and abstract sockets from 6. Paths that do not
// exist are passed over. Raises Exception when the kernel refuses; with no version, does nothing.
void ConfineWithLandlock(const LandlockRules& rules, int version, LandlockThreads threads = LandlockThreads::Every);
