// A seccomp filter built from declarative lists (libseccomp): the calls let through, the calls let
// through or refused by one argument, and the calls refused with a named error, so that code that
// asks gets an answer it knows; any other call ends the process. In force for good, on every
// thread, once loaded, which takes no new privileges set first. Filters stack: a process under two
// makes only the calls both let through.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

// Each made of several lists.
struct SystemCallPolicy {
    std::vector<std::span<const int>> allowed;
    std::vector<std::span<const CallByArgument>> byArgument;
    std::vector<std::span<const RefusedCall>> refused;
};

// mmap and mprotect let through without PROT_EXEC and refused with it: no new executable memory
// once every library is loaded.
extern const std::span<const CallByArgument> WithoutExecutableMemory;

// What code planted in a confined process would try first, refused with the error a sandbox
// gives: opening files by path, sockets and connections, programs, new processes and memory
// files, other processes' memory and signals, namespaces, mounts and roots, and ioctl.
extern const std::span<const RefusedCall> PlantedCodeRefusals;

class SystemCallFilter {
public:
    // Builds the filter of the policy, to load later: a process may build the filter of a child
    // before it loads one of its own that lets libseccomp make none.
    explicit SystemCallFilter(const SystemCallPolicy& policy);
    ~SystemCallFilter();
    SystemCallFilter(const SystemCallFilter&) = delete;
    SystemCallFilter& operator=(const SystemCallFilter&) = delete;

    // false when libseccomp refused to build it, or the kernel to load it.
    bool Load() const;

private:
    struct Release {
        void operator()(void* filter) const;
    };
    std::unique_ptr<void, Release> m_filter;
};

// Builds the filter of the policy and loads it.
bool LoadSystemCallFilter(const SystemCallPolicy& policy);
