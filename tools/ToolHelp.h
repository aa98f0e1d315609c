// The answers every tool gives to --help and to --version, and its report of a misuse.
#pragma once

#include <optional>

struct ToolHelp {
    const char* name;         // as installed: "chartulo-get"
    const char* arguments;    // what follows the name in the usage line
    const char* description;  // what the tool does, lines ending in "\n"
};

// When the first argument is --help or --version, prints the help or the version on stdout and
// gives 0; otherwise, when the arguments do not fit, prints the usage on stderr and gives 2, the
// exit code of a misuse. Nothing when the tool is to do its work.
std::optional<int> AnswerHelpVersionOrMisuse(int argc, char** argv, const ToolHelp& help, bool argumentsFit);
