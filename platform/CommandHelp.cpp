#include "platform/CommandHelp.h"

#include <cstdio>
#include <cstring>

namespace {

// The usage line's blank between the name and the arguments, none for a tool without arguments.
const char* Gap(const CommandHelp& help)
{
    return help.arguments[0] != '\0' ? " " : "";
}

}

std::optional<int> AnswerHelpVersionOrMisuse(int argc, char** argv, const CommandHelp& help, bool argumentsFit)
{
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s%s%s\n%s\n"
                    "  --help     show this help and exit\n"
                    "  --version  show the version and exit\n",
            help.name, Gap(help), help.arguments, help.description);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (Chartulo) %s\n%s", help.name, CHARTULO_VERSION,
            help.versionDetails ? help.versionDetails().c_str() : "");
        return 0;
    }
    if (!argumentsFit) {
        std::fprintf(stderr, "Usage: %s%s%s\nTry '%s --help' for more information.\n", help.name, Gap(help),
            help.arguments, help.name);
        return 2;
    }
    return std::nullopt;
}
