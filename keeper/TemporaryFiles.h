// The hidden temporary files that a file written whole goes through, and the sweep of those that
// writers killed on the way left. A temporary file is named after the file, hidden, with the
// program's mark and six letters or digits of its own (".dax.png.chartulo-x1Y2z3"), and its writer
// holds a lock on it (flock) until it is renamed or removed, so that the sweep takes only files
// that no running writer holds, and nothing named otherwise.
#pragma once

#include "platform/FileDescriptor.h"

#include <filesystem>
#include <string>

#include <sys/types.h>

// A temporary file and the lock its writer holds on it through a descriptor of its own, which
// outlives the descriptor written to. Removed when it goes, unless it was put in place.
struct TemporaryFile {
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Renames it over replaced and lets the lock go; false when the rename fails.
    bool PutInPlace(const std::filesystem::path& replaced);

    std::filesystem::path path; // empty until made, and once put in place
    FileDescriptor lock;
};

// Makes and locks a temporary file beside replaced, under a name no other writer has, and returns
// the descriptor to write to; a closed one when no file can be made there.
FileDescriptor MakeTemporaryBeside(const std::filesystem::path& replaced, TemporaryFile& temporary);

// The process's umask, read and put back: in a process of more threads, another thread that makes a
// file meanwhile makes it without one.
mode_t FileCreationMask();

// Removes the temporary files beside fileName (at the end of its symbolic links) that no writer
// holds, which writers killed between making and renaming them left; a file that a running
// program is writing stays. What cannot be removed, or listed, is passed over.
void RemoveOrphanedTemporaries(const std::string& fileName);
