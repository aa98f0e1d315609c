// The reader's confinement, put in force before it reads a byte from the network, for the rest of
// its life: no new privileges, no core file and no tracing, a limit on its memory and on its memory
// files, Landlock with not one file or TCP port allowed, and a seccomp filter that lets through the
// system calls that fetching and decoding make and no other: no new memory file, no new
// executable memory.
#pragma once

#include "reader/http/HttpResponseReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The memory files the reader fills and lends, made before it confines itself, and no more after:
// a body, a picture, and one more should the window hold both when it asks again.
inline constexpr std::size_t ReaderMemoryFiles = 3;
// The most a memory file of the reader's holds: a body at its cap and the byte past it that tells
// that the cap was passed; a picture's rows take less.
inline constexpr std::size_t LargestMemoryFile = HttpResponseReader::MaxBodySize + 64 * 1024;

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

// Its layers, each alone, in force for good. Landlock: no file and no TCP port, signals and
// abstract sockets scoped; raises Exception when the kernel refuses. The filter: true when the
// kernel took it.
void ConfineReaderWithLandlock(int landlockVersion);
bool LoadReaderFilter();
