/*
 * Prints a tool's help or version on stdout, returning true once the request is answered, and its
 * usage on stderr with exit code 2 for a misuse.
 */
#include "ToolHelp.h"

#include <cstdio>
#include <cstring>

namespace {

// The usage line's blank between the name and the arguments, none for a tool without arguments.
const char* Gap(const ToolHelp& help)
{
    return help.arguments[0] != '\0' ? " " : "";
}

}

bool AnswerHelpOrVersion(int argc, char** argv, const ToolHelp& help)
{
    // Without an argument argv[1] is no string that strcmp could compare.
    if (argc < 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s%s%s\n%s\n"
                    "  --help     show this help and exit\n"
                    "  --version  show the version and exit\n",
            help.name, Gap(help), help.arguments, help.description);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (Chartulo) %s\n", help.name, CHARTULO_VERSION);
        return true;
    }
    // Other first arguments are left for the tool itself to judge.
    return false;
}

int UsageError(const ToolHelp& help)
{
    std::fprintf(stderr, "Usage: %s%s%s\nTry '%s --help' for more information.\n", help.name, Gap(help), help.arguments,
        help.name);
    return 2;
}
