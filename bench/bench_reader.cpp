// What the reader process adds to the program: its start-up (exec, confinement, its first word)
// and end, one round trip with it for the smallest decode, and its resident memory once it has
// decoded a chart (reader_rss_MB, reader_peak_MB, from the kernel's count for its process).
#include "platform/System.h"
#include "testing/ProcessStatus.h"
#include "testing/TempDir.h"
#include "tools/demo_server/ChartPictures.h"
#include "tools/demo_server/PngWriter.h"
#include "window/links/ReaderLink.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <string>

#include <fcntl.h>

namespace {

// A field of the process's status, in MB.
double StatusMegabytes(pid_t process, const std::string& field)
{
    return static_cast<double>(ProcessStatusBytes(field, process).value_or(0)) / 1e6;
}

void Decode(ReaderLink& link, const std::string& file)
{
    const ReaderLink::Picture picture = link.Decode(System::Open(file, O_RDONLY | O_CLOEXEC), PNG_LIBPNG_VER_STRING);
    benchmark::DoNotOptimize(picture.rows.Data());
}

void ReaderStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        ReaderLink link;
        link.Start();
        benchmark::DoNotOptimize(link.Confined().confined);
    }
}

void ReaderRoundTrip(benchmark::State& state)
{
    const TempDir folder;
    const std::string tiny = folder.File("tiny.png");
    const std::string chart = folder.File("chart.png");
    WritePngFile(tiny, ChartPicture(ChartEncoding::Rgb, 1, 1, false));
    WritePngFile(chart, ChartPicture(ChartEncoding::Rgba, 640, 300, false));
    ReaderLink link;
    link.Start();
    Decode(link, tiny);
    for (auto _ : state)
        Decode(link, tiny);
    Decode(link, chart);
    state.counters["reader_rss_MB"] = StatusMegabytes(link.Process(), "VmRSS");
    state.counters["reader_peak_MB"] = StatusMegabytes(link.Process(), "VmHWM");
}

}

BENCHMARK(ReaderStartUp)->Unit(benchmark::kMillisecond);
BENCHMARK(ReaderRoundTrip)->Unit(benchmark::kMicrosecond);
