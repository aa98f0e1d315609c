// The answers that the program and every tool give to --help and to --version, and their report
// of a misuse.
#pragma once

#include <optional>
#include <span>
#include <string>

struct CommandOption {
    const char* name;         // "--https"
    const char* description;  // one line, without its line feed
};

struct CommandHelp {
    const char* name;         // as installed: "chartulo-get"
    const char* arguments;    // what follows the name in the usage line
    const char* description;  // what the command does, lines ending in "\n"
    std::span<const CommandOption> options {}; // the command's own, listed before --help and --version
    // Further lines of --version, each ending in "\n"; none when null.
    std::string (*versionDetails)() = nullptr;
};

// When the first argument is --help or --version, prints the help or the version on stdout and
// gives 0; otherwise, when the arguments do not fit, prints the usage on stderr and gives 2, the
// exit code of a misuse. Nothing when the command is to do its work.
std::optional<int> AnswerHelpVersionOrMisuse(int argc, char** argv, const CommandHelp& help, bool argumentsFit);
