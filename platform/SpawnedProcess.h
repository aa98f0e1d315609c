// A program started afresh from a file opened beforehand, as fexecve(3) starts one: what runs is
// the file as it was when it was opened, whatever has been renamed over its path since, and
// starting it opens nothing. The process is known by its process descriptor (pidfd), so that a
// signal or a wait never reaches another process that has taken its number.
#pragma once

#include "platform/FileDescriptor.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

class SpawnedProcess {
public:
    // What the program gets, and nothing else: its standard input, output and error, then the
    // further descriptors as 3, 4 and on. Every signal at its default and none blocked.
    struct Descriptors {
        int input;
        int output;
        int error;
        std::span<const int> further;
    };

    // Starts the program file (open, O_PATH will do) with the arguments, the first its name, and
    // the environment's "NAME=value" entries; nullopt with errno when it cannot be started, the
    // error of the exec among them.
    static std::optional<SpawnedProcess> Start(int programFile, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment, const Descriptors& descriptors);

    // Killed and waited for, if it still runs.
    ~SpawnedProcess();
    SpawnedProcess(SpawnedProcess&& other) noexcept;
    // The process it held is killed and waited for first.
    SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t Id() const { return m_id; }
    // Readable once the process has ended, to poll with others.
    int EndDescriptor() const { return m_process.Get(); }
    bool Ended() const;
    // SIGKILL, then the wait for its end; it is reaped unless the system reaps it itself. One that
    // may not be signalled is left to end as it will.
    void KillAndWait() noexcept;

private:
    SpawnedProcess(pid_t id, FileDescriptor process) : m_id(id), m_process(std::move(process)) { }

    pid_t m_id { -1 };
    FileDescriptor m_process;
};
