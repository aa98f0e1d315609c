// The PNG loader against the bare libpng decode of the same file: read the two results of one
// picture side by side (BareLibpngDecode/<picture> and LoadPngBitmap/<picture>). Each also
// reports peak_MB, how far one run raised the process's resident size at its peak: for the bare
// decode, a run that allocates its memory first, as any program must once.
#include "bench/BarePngDecode.h"
#include "bench/PeakMemory.h"
#include "testing/TempDir.h"
#include "tools/demo_server/ChartPictures.h"
#include "tools/demo_server/PngWriter.h"
#include "window/PngUnit.h"
#include "window/vcl/Bitmap.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace {

struct ChartFile {
    ChartEncoding encoding;
    int width;
    int height;
    bool interlaced;
};

const std::map<std::string, ChartFile>& ChartFiles()
{
    static const std::map<std::string, ChartFile> files {
        { "rgb_640x300", { ChartEncoding::Rgb, 640, 300, false } },
        { "palette_trns_640x300", { ChartEncoding::PaletteWithAlpha, 640, 300, false } },
        { "rgba_640x300", { ChartEncoding::Rgba, 640, 300, false } },
        { "rgba_4000x3000", { ChartEncoding::Rgba, 4000, 3000, false } },
        { "rgb_interlaced_4000x3000", { ChartEncoding::Rgb, 4000, 3000, true } },
        { "rgba_translucent_4000x3000", { ChartEncoding::TranslucentRgba, 4000, 3000, false } },
    };
    return files;
}

// The generated file of a picture, written at its first use into a folder removed at exit.
const std::string& ChartFileName(const std::string& name)
{
    static const TempDir folder;
    static std::map<std::string, std::string> files;
    auto found = files.find(name);
    if (found == files.end()) {
        const ChartFile& chart = ChartFiles().at(name);
        const std::string file = folder.File(name + ".png");
        WritePngFile(file, ChartPicture(chart.encoding, chart.width, chart.height, chart.interlaced));
        found = files.emplace(name, file).first;
    }
    return found->second;
}

void ReportPeakMemory(benchmark::State& state, const std::function<void()>& run)
{
    state.counters["peak_MB"] = static_cast<double>(PeakMemoryGrowth(run)) / 1e6;
}

void BareLibpngDecode(benchmark::State& state, const std::string& name)
{
    const std::string& file = ChartFileName(name);
    BarePngDecode floor(file);
    for (auto _ : state)
        floor.Decode();
    ReportPeakMemory(state, [&] { BarePngDecode(file).Decode(); });
}

void LoadPngBitmapInto(benchmark::State& state, const std::string& name)
{
    const std::string& file = ChartFileName(name);
    const auto load = [&] {
        TBitmap bitmap;
        LoadPngBitmap(file, bitmap);
        benchmark::DoNotOptimize(std::as_const(bitmap).ScanLine(0));
    };
    for (auto _ : state)
        load();
    ReportPeakMemory(state, load);
}

void RegisterChartBenchmarks()
{
    for (const auto& [name, chart] : ChartFiles()) {
        benchmark::RegisterBenchmark(("BareLibpngDecode/" + name).c_str(), BareLibpngDecode, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LoadPngBitmap/" + name).c_str(), LoadPngBitmapInto, name)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool Registered = (RegisterChartBenchmarks(), true);

}
