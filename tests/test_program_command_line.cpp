// The program's command line: --https, --help and --version, and any other argument a misuse
// answered with the usage and exit code 2. All of it before the toolkit starts: these runs have
// no display, where starting the toolkit would end the program on a signal.
#include "sandbox/Landlock.h"

#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// What the reader has in force on this kernel, which it asks itself.
std::string ReaderLine()
{
    const int version = QueryLandlock().version;
    if (version >= 4)
        return "own process, seccomp, Landlock " + std::to_string(version) + " (no files, no network)";
    if (version >= 1)
        return "own process, seccomp, Landlock " + std::to_string(version) + " (no files)";
    return "own process, seccomp, no Landlock";
}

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
    EXPECT_EQ(version.output, "chartulo (Chartulo) " CHARTULO_VERSION "\nconfinement: " + DescribeConfinement(QueryLandlock())
            + "\nreader: " + ReaderLine() + "\n");
    EXPECT_EQ(version.errors, "");
}

// Sets an environment variable for the programs this test starts, and takes it back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { ::unsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
};

// --version says what the kernel the program runs on lets it confine. The faked version is the
// window process's alone: the reader, whose environment holds no such setting, asks the kernel.
TEST(ProgramCommandLine, VersionSaysWhatIsConfinedOnEachKernel)
{
    const ScopedVariable preload("LD_PRELOAD", LANDLOCK_VERSION_PRELOAD);
    const struct {
        const char* version;
        const char* line;
    } kernels[] = {
        { "0", "confinement: none (this kernel has no Landlock)\n" },
        { "3", "confinement: Landlock 3 (files)\n" },
        { "5", "confinement: Landlock 5 (files, TCP ports)\n" },
        { "6", "confinement: Landlock 6 (files, TCP ports, signals)\n" },
    };
    for (const auto& [version, line] : kernels) {
        SCOPED_TRACE(version);
        const ScopedVariable faked("LANDLOCK_VERSION", version);
        EXPECT_EQ(Program({ "--version" }).output,
            std::string("chartulo (Chartulo) " CHARTULO_VERSION "\n") + line + "reader: " + ReaderLine() + "\n");
    }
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
