// Runs a built program in a process of its own, as a user would from a shell, and collects its
// exit code and what it wrote, for the tests of the programs' command lines.
#pragma once

#include "testing/TempDir.h"

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode; // -1 when it did not exit normally (a signal ended it)
    std::string output;
    std::string errors;
};

// Runs arguments[0] with the arguments, in this process's environment less the variables named
// in unset, and waits for it; its standard output and error go through files in the folder.
ProgramRun RunProgram(std::vector<std::string> arguments, const TempDir& folder, const std::vector<std::string>& unset = {});
