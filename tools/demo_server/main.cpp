// chartulo-demo-server: serves three freshly drawn stock charts on 127.0.0.1 for trying the
// program without the internet. Prints its address, and ends on SIGTERM or SIGINT.
#include "platform/CommandHelp.h"
#include "tools/demo_server/ChartRoutes.h"
#include "tools/demo_server/DemoServer.h"

#include <chrono>
#include <string>

namespace {

constexpr CommandHelp Help {
    "chartulo-demo-server",
    "",
    "Serves three stock charts, drawn afresh for every request, on 127.0.0.1 at a port the system\n"
    "picks, and prints its address: /dax.png, /w20-intraday.png and /w20-5days.png. Put the three\n"
    "addresses in urls.dat to try Chartulo without the internet. Ends on SIGTERM or SIGINT.\n",
};

}

int main(int argc, char** argv)
{
    return RunServerProgram(argc, argv, Help, [] {
        return [](const std::string& path) { return AnswerChartRequest(path, std::chrono::system_clock::now()); };
    });
}
