// Chartulo: shows three stock-index charts in turn, downloaded every five seconds.
//   chartulo [--https]
#include "keeper/TemporaryFiles.h"
#include "platform/CommandHelp.h"
#include "platform/Exceptions.h"
#include "platform/System.h"
#include "sandbox/Landlock.h"
#include "window/ProgramStartUp.h"
#include "window/Unit1.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/Application.h"

#include <csignal>
#include <cstring>

namespace {

constexpr CommandOption Options[] = {
    { "--https", "fetch https addresses too, over TLS, each server verified" },
};

// What each process has in force; the reader says it itself.
std::string ConfinementLines()
{
    std::string reader;
    try {
        reader = DescribeReaderConfinement(ReaderLink().Confined());
    } catch (const Exception& error) {
        reader = error.Message();
    }
    return "confinement: " + DescribeConfinement(QueryLandlock()) + "\nreader: " + reader + "\n";
}

constexpr CommandHelp Help {
    "chartulo",
    "[--https]",
    "Shows three stock-index charts in turn, a new one every five seconds once Start! is pressed,\n"
    "downloaded from the addresses on the first three lines of urls.dat in the working directory.\n"
    "With --https, https addresses are fetched over TLS, the server verified against the system's\n"
    "trust store; without it they fail with \"IOHandler value is not valid\". What servers send is\n"
    "read in a process of its own, the reader, which can open no file and no connection. Once\n"
    "started, the program confines itself with Landlock: it writes nothing but its three files,\n"
    "reads no private files of the home folder and connects only to the ports of its\n"
    "addresses.\n"
    "Exit status 1 when the window is closed, 0 when SIGTERM ends the program, 2 on wrong\n"
    "arguments, 3 when the kernel refuses the confinement.\n",
    Options,
    ConfinementLines,
};

// The exit code when the kernel offers Landlock but refuses to confine the program.
constexpr int NotConfined = 3;

// A write into a pipe whose reader has gone fails with EPIPE, which the step reports, instead of
// ending the program; and a helper process that ends is reaped by the system at once, so that
// none stays behind as a zombie. The helpers are waited for by their process descriptors.
void TakeSignalsOfPipesAndHelpers()
{
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction reaped {};
    reaped.sa_handler = SIG_DFL;
    reaped.sa_flags = SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &reaped, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    System::KeepStandardDescriptorsOpen();
    TakeSignalsOfPipesAndHelpers();
    // Answered before the toolkit starts, so that neither needs a display.
    const bool https = argc == 2 && std::strcmp(argv[1], "--https") == 0;
    if (const auto exitCode = AnswerHelpVersionOrMisuse(argc, argv, Help, argc == 1 || https))
        return *exitCode;
    // What a run killed while writing left beside its files goes before the window comes.
    for (const char* file : WrittenFiles)
        RemoveOrphanedTemporaries(file);
    ProgramStartUp program(argc, argv, https);
    try {
        program.Confine();
    } catch (const Exception& error) {
        Application->ShowException(error);
        return NotConfined;
    }
    return program.Run();
}
