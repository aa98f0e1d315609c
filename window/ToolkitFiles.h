// What the toolkit and the system's libraries read once the program has started: the system's
// folders, and in the home folder only the fonts, icon and cursor themes, X resources, Mesa's
// settings and the input method's address; files the environment names for the program.
#pragma once

#include <filesystem>
#include <vector>

struct ToolkitPaths {
    // The system's programs, libraries, data and settings: read and run.
    std::vector<std::filesystem::path> system;
    // The rest: read only.
    std::vector<std::filesystem::path> user;
};

// Found with HOME and the XDG folders as the environment gives them, else the user's passwd
// entry.
ToolkitPaths ToolkitReadPaths();
