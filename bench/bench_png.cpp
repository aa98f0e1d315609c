// The PNG loader against the bare libpng decode of the same file: read the two results of one
// picture side by side (BareLibpngDecode/<picture> and LoadPngBitmap/<picture>).
#include "Bitmap.h"
#include "PngBareDecode.h"
#include "PngChartImages.h"
#include "PngUnit.h"
#include "PngWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

struct ChartFile {
    ChartKind kind;
    int width;
    int height;
    bool interlaced;
};

const std::map<std::string, ChartFile>& ChartFiles()
{
    static const std::map<std::string, ChartFile> files {
        { "rgb_640x300", { ChartKind::Rgb, 640, 300, false } },
        { "palette_trns_640x300", { ChartKind::PaletteWithAlpha, 640, 300, false } },
        { "rgba_640x300", { ChartKind::Rgba, 640, 300, false } },
        { "rgba_4000x3000", { ChartKind::Rgba, 4000, 3000, false } },
        { "rgb_interlaced_4000x3000", { ChartKind::Rgb, 4000, 3000, true } },
    };
    return files;
}

// The generated files, written once per run into a folder removed at exit.
class ChartFolder {
public:
    ChartFolder() : m_path(std::filesystem::temp_directory_path() / ("chartulo-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~ChartFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ChartFolder(const ChartFolder&) = delete;
    ChartFolder& operator=(const ChartFolder&) = delete;

    const std::string& File(const std::string& name)
    {
        auto found = m_files.find(name);
        if (found == m_files.end()) {
            const ChartFile& chart = ChartFiles().at(name);
            const std::string file = (m_path / (name + ".png")).string();
            WritePngFile(file, ChartPicture(chart.kind, chart.width, chart.height, chart.interlaced));
            found = m_files.emplace(name, file).first;
        }
        return found->second;
    }

private:
    std::filesystem::path m_path;
    std::map<std::string, std::string> m_files;
};

const std::string& ChartFileName(const std::string& name)
{
    static ChartFolder folder;
    return folder.File(name);
}

void BareLibpngDecode(benchmark::State& state, const std::string& name)
{
    const std::string& file = ChartFileName(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(BareDecodePngFile(file));
}

void LoadPngBitmapInto(benchmark::State& state, const std::string& name)
{
    const std::string& file = ChartFileName(name);
    for (auto _ : state) {
        TBitmap bitmap;
        LoadPngBitmap(file, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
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
