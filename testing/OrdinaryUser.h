// Tests of what an ordinary user may do, run as one also where the tests run as root, as CI runs
// them: a child process that gives root up for user and group 65534 (nobody and nogroup).
#pragma once

#include "testing/ChildProcess.h"

#include <filesystem>
#include <functional>
#include <string>

// Gives a file or folder to the user that AsOrdinaryUser runs as. Where the test runs as an
// ordinary user, it is that user, and nothing changes.
void GiveToOrdinaryUser(const std::filesystem::path& path);

// Runs the function as an ordinary user in a child process, with the folder as its working
// directory. Not set up where the process may not change its user (no CAP_SETUID, or no user
// 65534 in its user namespace) or the user cannot reach the folder.
ChildOutcome AsOrdinaryUser(const std::filesystem::path& folder, const std::function<std::string()>& run);
