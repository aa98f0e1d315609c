// One whole step of the rotation for a 640x300 chart, as the program takes it (GET over loopback,
// "dax.png" written, decoded, shown in the window, "brelom.bmp" written, caption stamped), against
// the sum of its floors: the raw socket GET, one write of the same PNG bytes, the bare libpng
// decode and one write of the same BMP bytes. Read RotationStep/640x300 beside
// RotationStepFloor/640x300.
#include "bench/BarePngDecode.h"
#include "bench/RawSocketGet.h"
#include "keeper/OutputFile.h"
#include "platform/Exceptions.h"
#include "testing/ScriptedServer.h"
#include "testing/TempDir.h"
#include "tools/demo_server/ChartPictures.h"
#include "tools/demo_server/PngWriter.h"
#include "window/ProgramConfinement.h"
#include "window/Unit1.h"
#include "window/links/FileKeeper.h"
#include "window/vcl/Application.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The window program's surroundings for the whole run: the application on the offscreen
// platform, a working folder, the keeper of the program's files there, a server answering every
// GET with the chart, and the window, shown, with only the first source switched on.
class RotationScene {
public:
    static RotationScene& Get()
    {
        static RotationScene scene;
        return scene;
    }

    void Step()
    {
        Stage = 0;
        m_form->Timer1Timer();
        QApplication::processEvents();
    }

    std::uint16_t Port() const { return m_server.Port(); }
    std::string Path(const char* name) const { return m_folder.File(name); }
    std::string Read(const char* name) const { return m_folder.Read(name); }

private:
    RotationScene()
        : m_offscreen(UseOffscreenPlatform())
        , m_application(m_argumentCount, m_arguments)
        , m_inFolder(m_folder.Path())
        , m_keeper({ WrittenFiles.begin(), WrittenFiles.end() }, KeeperRules())
        , m_server(Script())
    {
        Url1 = m_server.Url("/chart.png");
        m_form = std::make_unique<TForm1>();
        m_form->CheckBox2->SetChecked(false);
        m_form->CheckBox3->SetChecked(false);
        m_form->show();
        Step();
    }

    // The offscreen platform, and none of its complaints that it keeps no size hints, which it
    // would print at every step.
    static bool UseOffscreenPlatform()
    {
        static const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (!message.contains("propagateSizeHints"))
                    previous(type, context, message);
            });
        return ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
    }

    static std::vector<ScriptedReply> Script()
    {
        const std::vector<std::uint8_t> png = EncodePng(ChartPicture(ChartEncoding::Rgba, 640, 300, false));
        return { { ScriptedServer::OkAnswer({ png.begin(), png.end() }, "Content-Type: image/png\r\n") } };
    }

    // QApplication keeps references to these for its whole life.
    int m_argumentCount { 1 };
    char m_programName[16] { "chartulo-bench" };
    char* m_arguments[2] { m_programName, nullptr };
    bool m_offscreen;
    TApplication m_application;
    TempDir m_folder;
    WorkingDirectory m_inFolder;
    FileKeeper m_keeper;
    ScriptedServer m_server;
    std::unique_ptr<TForm1> m_form;
};

void RotationStep(benchmark::State& state)
{
    RotationScene& scene = RotationScene::Get();
    for (auto _ : state) {
        try {
            scene.Step();
        } catch (const Exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

void WriteWholeFile(const std::string& fileName, const std::string& bytes)
{
    OutputFile file(fileName);
    file.Write(bytes.data(), bytes.size());
    file.Close();
}

void RotationStepFloor(benchmark::State& state)
{
    RotationScene& scene = RotationScene::Get();
    const std::string png = scene.Read("dax.png");
    const std::string bmp = scene.Read("brelom.bmp");
    const std::string pngFile = scene.Path("floor.png");
    const std::string bmpFile = scene.Path("floor.bmp");
    WriteWholeFile(pngFile, png);
    BarePngDecode decode(pngFile);
    GrowingBuffer buffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RawSocketGetAnswer(scene.Port(), buffer));
        WriteWholeFile(pngFile, png);
        decode.Decode();
        WriteWholeFile(bmpFile, bmp);
    }
}

}

BENCHMARK(RotationStep)->Name("RotationStep/640x300")->Unit(benchmark::kMillisecond);
BENCHMARK(RotationStepFloor)->Name("RotationStepFloor/640x300")->Unit(benchmark::kMillisecond);
