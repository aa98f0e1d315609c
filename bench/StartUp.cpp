// The program's start-up as far as its event loop, run once per repetition by the start-up
// benchmark: the author link's opener, the application, the window with urls.dat read, and with
// "confined" the confinement, whose length it prints in milliseconds.
#include "app/ProgramConfinement.h"
#include "app/Unit1.h"
#include "platform/Application.h"
#include "platform/Shell.h"

#include <chrono>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    const bool confined = argc > 1 && std::string_view(argv[1]) == "confined";
    const ShellOpener opener(AuthorUrl());
    TApplication application(argc, argv);
    Application->SetTitle("Chartulo");
    Application->CreateForm(Form1);
    if (confined) {
        const auto start = std::chrono::steady_clock::now();
        ConfineProgram(false);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    return 0;
}
