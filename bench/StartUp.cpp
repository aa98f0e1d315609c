// The program's start-up as far as its event loop, run once per repetition by the start-up
// benchmark, and with "confined" the confinement, whose length it prints in milliseconds.
#include "window/ProgramStartUp.h"

#include <chrono>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    const bool confined = argc > 1 && std::string_view(argv[1]) == "confined";
    ProgramStartUp program(argc, argv, false);
    if (confined) {
        const auto start = std::chrono::steady_clock::now();
        program.Confine();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    return 0;
}
