// Chartulo: shows three stock-index charts in turn, downloaded every five seconds.
//   chartulo [--https]
#include "app/Unit1.h"
#include "platform/Application.h"
#include "platform/CommandHelp.h"

#include <cstring>

namespace {

constexpr CommandOption Options[] = {
    { "--https", "fetch https addresses too, over TLS, each server verified" },
};

constexpr CommandHelp Help {
    "chartulo",
    "[--https]",
    "Shows three stock-index charts in turn, a new one every five seconds once Start! is pressed,\n"
    "downloaded from the addresses on the first three lines of urls.dat in the working directory.\n"
    "With --https, https addresses are fetched over TLS, the server verified against the system's\n"
    "trust store; without it they fail with \"IOHandler value is not valid\". Exit status 1 when\n"
    "the window is closed, 0 when SIGTERM ends the program, 2 on wrong arguments.\n",
    Options,
};

} // namespace

int main(int argc, char** argv)
{
    // Answered before the toolkit starts, so that neither needs a display.
    const bool https = argc == 2 && std::strcmp(argv[1], "--https") == 0;
    if (const auto exitCode = AnswerHelpVersionOrMisuse(argc, argv, Help, argc == 1 || https))
        return *exitCode;

    TApplication application(argc, argv);
    Application->SetTitle("Chartulo");
    Application->CreateForm(Form1);
    if (https)
        Form1->EnableHttps();
    return Application->Run();
}
