// Chartulo: shows three stock-index charts in turn, downloaded every five seconds.
//   chartulo [--https]
#include "app/ProgramConfinement.h"
#include "app/Unit1.h"
#include "platform/Application.h"
#include "platform/CommandHelp.h"
#include "platform/Exceptions.h"
#include "platform/Landlock.h"
#include "platform/OutputFile.h"
#include "platform/Shell.h"
#include "platform/System.h"

#include <cstring>

namespace {

constexpr CommandOption Options[] = {
    { "--https", "fetch https addresses too, over TLS, each server verified" },
};

std::string ConfinementLine()
{
    return "confinement: " + DescribeConfinement(QueryLandlock()) + "\n";
}

constexpr CommandHelp Help {
    "chartulo",
    "[--https]",
    "Shows three stock-index charts in turn, a new one every five seconds once Start! is pressed,\n"
    "downloaded from the addresses on the first three lines of urls.dat in the working directory.\n"
    "With --https, https addresses are fetched over TLS, the server verified against the system's\n"
    "trust store; without it they fail with \"IOHandler value is not valid\". Once started, the\n"
    "program confines itself with Landlock: it writes only in the folders of its three files,\n"
    "reads no private files of the home folder and connects only to the ports of its addresses.\n"
    "Exit status 1 when the window is closed, 0 when SIGTERM ends the program, 2 on wrong\n"
    "arguments, 3 when the kernel refuses the confinement.\n",
    Options,
    ConfinementLine,
};

// The exit code when the kernel offers Landlock but refuses to confine the program.
constexpr int NotConfined = 3;

} // namespace

int main(int argc, char** argv)
{
    System::KeepStandardDescriptorsOpen();
    // Answered before the toolkit starts, so that neither needs a display.
    const bool https = argc == 2 && std::strcmp(argv[1], "--https") == 0;
    if (const auto exitCode = AnswerHelpVersionOrMisuse(argc, argv, Help, argc == 1 || https))
        return *exitCode;
    // What a run killed while writing left beside its files goes before the window comes.
    for (const char* file : WrittenFiles)
        RemoveOrphanedTemporaries(file);

    // Made while the program is one thread and not yet confined: the browser that the author
    // link starts runs with the user's rights, not the program's.
    const ShellOpener opener({ AuthorUrl() });
    TApplication application(argc, argv);
    Application->SetTitle("Chartulo");
    Application->CreateForm(Form1);
    if (https)
        Form1->EnableHttps();
    // Start-up is done (urls.dat read, the window made, the display open); no click or tick has
    // come yet, so nothing from outside has been read.
    try {
        ConfineProgram(https);
    } catch (const Exception& error) {
        Application->ShowException(error);
        return NotConfined;
    }
    return Application->Run();
}
