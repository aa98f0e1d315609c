// A seccomp filter built from declarative lists (libseccomp): the calls let through, the calls let
// through or refused by one argument, and the calls refused with a named error, so that code that
// asks gets an answer it knows; any other call ends the process. In force for good, on every
// thread, once loaded; it needs no new privileges to be set first.
#pragma once

#include <cstdint>
#include <span>

struct RefusedCall {
    int call;
    int error;
};

// A call whose argument (counted from 0), masked, equals the value: let through when error is 0,
// refused with it otherwise.
struct CallByArgument {
    int call;
    unsigned argument;
    std::uint64_t mask;
    std::uint64_t value;
    int error;
};

struct SystemCallPolicy {
    std::span<const int> allowed;
    std::span<const CallByArgument> byArgument;
    std::span<const RefusedCall> refused;
};

// mmap and mprotect let through without PROT_EXEC and refused with it: no new executable memory
// once every library is loaded.
extern const std::span<const CallByArgument> WithoutExecutableMemory;

// Loads the filter of the policy; false when libseccomp or the kernel refuses it.
bool LoadSystemCallFilter(const SystemCallPolicy& policy);
