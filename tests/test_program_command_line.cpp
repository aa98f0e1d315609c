// The program's command line: --https, --help and --version, and any other argument a misuse
// answered with the usage and exit code 2. All of it before the toolkit starts: these runs have
// no display, where starting the toolkit would end the program on a signal.
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

namespace {

ProgramRun Program(std::vector<std::string> arguments)
{
    const TempDir folder;
    arguments.insert(arguments.begin(), CHARTULO_PROGRAM);
    return RunProgram(std::move(arguments), folder, { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" });
}

TEST(ProgramCommandLine, HelpAndVersionAnswerOnStandardOutput)
{
    const ProgramRun help = Program({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: chartulo [--https]\n")) << help.output;
    EXPECT_NE(help.output.find("With --https, https addresses are fetched over TLS"), std::string::npos) << help.output;
    EXPECT_EQ(help.errors, "");

    const ProgramRun version = Program({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "chartulo (Chartulo) " CHARTULO_VERSION "\n");
    EXPECT_EQ(version.errors, "");
}

TEST(ProgramCommandLine, AnyOtherArgumentIsAMisuse)
{
    const std::vector<std::vector<std::string>> misuses = {
        { "--bogus" }, { "--https", "--https" }, { "urls.dat" }, { "-https" }, { "--https", "--help" }, { "" },
    };
    for (const std::vector<std::string>& arguments : misuses) {
        SCOPED_TRACE(arguments.front());
        const ProgramRun run = Program(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "Usage: chartulo [--https]\nTry 'chartulo --help' for more information.\n");
    }
}

} // namespace
