/*
 * Answers --help, --version and wrong arguments from a command's description, and otherwise tells
 * the caller to go on. The caller judges whether the arguments fit; a returned number is the exit
 * code to end with.
 */
#include "platform/CommandHelp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The usage line's blank between the name and the arguments, none for a tool without arguments.
const char* Gap(const CommandHelp& help)
{
    return help.arguments[0] != '\0' ? " " : "";
}

// Lists the command's own options, then --help and --version, their descriptions in one column.
void PrintOptions(const CommandHelp& help)
{
    constexpr CommandOption HelpAndVersion[] = {
        { "--help", "show this help and exit" },
        { "--version", "show the version and exit" },
    };
    const std::array<std::span<const CommandOption>, 2> lists { help.options, HelpAndVersion };
    // At least 9, the length of "--version", so "--help" is padded by 3 blanks before the gap of
    // two.
    std::size_t width = 0;
    for (const auto list : lists) {
        for (const CommandOption& option : list)
            width = std::max(width, std::strlen(option.name));
    }
    for (const auto list : lists) {
        for (const CommandOption& option : list)
            std::printf("  %-*s  %s\n", static_cast<int>(width), option.name, option.description);
    }
}

}

std::optional<int> AnswerHelpVersionOrMisuse(int argc, char** argv, const CommandHelp& help, bool argumentsFit)
{
    // Both options are looked for before the misuse, so they are answered even when the arguments
    // do not fit.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s%s%s\n%s\n", help.name, Gap(help), help.arguments, help.description);
        PrintOptions(help);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        // The temporary string of versionDetails lives until printf has returned, so its c_str
        // stays valid.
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
