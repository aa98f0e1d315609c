// The reader's confinement, put in force before it reads a byte from the network, for the rest of
// its life: no new privileges, no core file and no tracing, a limit on its memory, Landlock with
// not one file or TCP port allowed, and a seccomp filter that lets through the system calls that
// fetching and decoding make and no other.
#pragma once

#include <cstdint>
#include <string>

struct ReaderConfinement {
    bool confined { false };
    int landlockVersion { 0 };
    bool seccomp { false };
    std::uint64_t memoryLimit { 0 }; // bytes of address space; 0 for none
    std::string refusal;             // why it is not confined
};

// Confines the process with the given version of Landlock (0 for none: the filter alone then keeps
// it from every file). The parts put in force before a refusal stay in force.
ReaderConfinement ConfineReader(int landlockVersion);

// The filter alone, in force for good: true when the kernel took it.
bool LoadReaderFilter();
