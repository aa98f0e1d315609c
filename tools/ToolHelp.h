// The answers every tool gives to --help and to --version, and its report of a misuse.
#pragma once

struct ToolHelp {
    const char* name;         // as installed: "chartulo-get"
    const char* arguments;    // what follows the name in the usage line
    const char* description;  // what the tool does, lines ending in "\n"
};

// When the first argument is --help or --version, prints the help or the version on stdout and
// returns true; the tool then ends with exit code 0.
bool AnswerHelpOrVersion(int argc, char** argv, const ToolHelp& help);
// Prints the usage line and a pointer to --help on stderr; returns 2, the exit code of a misuse.
int UsageError(const ToolHelp& help);
