// chartulo-compare-server: the pictures that scripts/compare-feh shows in the program and in feh,
// served on 127.0.0.1 with fresh bytes for every request, and a line on stdout for each request.
#include "platform/CommandHelp.h"
#include "testing/NoiseBytes.h"
#include "tools/demo_server/ChartRoutes.h"
#include "tools/demo_server/DemoServer.h"
#include "tools/demo_server/PngWriter.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>

namespace {

constexpr CommandHelp Help {
    "chartulo-compare-server",
    "",
    "Serves, on 127.0.0.1 at a port the system picks, the demo server's charts (/dax.png, 640x300,\n"
    "and the others) and /picture.png, a 4000x3000 RGBA picture of noise that does not compress\n"
    "(46 MiB), every alpha in it; each drawn afresh for every request. Prints its address,\n"
    "then \"SECONDS PATH\" for each request as it comes, SECONDS since the epoch. Ends on SIGTERM\n"
    "or SIGINT.\n",
};

constexpr int PngColorTypeRgbAlpha = 6;

std::vector<std::uint8_t> NoisePicture(std::uint32_t seed)
{
    PngPicture picture;
    picture.width = 4000;
    picture.height = 3000;
    picture.colorType = PngColorTypeRgbAlpha;
    // Stored: noise does not compress, and zlib's search for matches in it took the server's core
    // for seconds a picture.
    picture.compressionLevel = 0;
    picture.rows = NoiseBytes(picture.RowBytes() * static_cast<std::size_t>(picture.height), seed);
    return EncodePng(picture);
}

// Making a picture takes about a second, longer than a client takes to fetch one, so the next is
// made while the last is served: a request is answered at once, and its timing is the client's.
// It is made at the lowest priority, so that it does not take the core from the X server while a
// client shows the last one.
class NoisePictures {
public:
    // The first is ready before the server tells its address.
    NoisePictures() { m_next.wait(); }

    HttpReply Next()
    {
        HttpReply reply { 200, "OK", "image/png", m_next.get() };
        m_next = MakeNext();
        return reply;
    }

private:
    std::future<std::vector<std::uint8_t>> MakeNext()
    {
        return std::async(std::launch::async, [seed = ++m_seed] {
            // On Linux a priority is a thread's own: this one alone.
            ::setpriority(PRIO_PROCESS, 0, 19);
            return NoisePicture(seed);
        });
    }

    std::uint32_t m_seed { 0 };
    std::future<std::vector<std::uint8_t>> m_next { MakeNext() };
};

double SecondsSinceEpoch(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

}

int main(int argc, char** argv)
{
    // Made once the stop signals are blocked, so that its encoding thread blocks them too.
    std::optional<NoisePictures> pictures;
    return RunServerProgram(argc, argv, Help, [&] {
        pictures.emplace();
        return [&](const std::string& path) {
            const auto now = std::chrono::system_clock::now();
            std::printf("%.6f %s\n", SecondsSinceEpoch(now), path.c_str());
            std::fflush(stdout);
            return path == "/picture.png" ? pictures->Next() : AnswerChartRequest(path, now);
        };
    });
}
