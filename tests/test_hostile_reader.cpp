// The window process against a reader that misbehaves, as one that hostile input had taken over
// would: sizes out of range, memory files shorter than their sizes or not sealed, records cut
// short or of garbage, a reader that hangs or dies. Each fails its request with a message, leaves
// the bitmap and the stream as they were, and the next request starts a new reader that does its
// work; in the window, the step shows a box and the rotation goes on. This program finds the
// stand-in (hostile_reader.cpp) where the window process looks for its reader.
#include "ipc/ReaderRecords.h"
#include "platform/System.h"
#include "tools/demo_server/PngWriter.h"
#include "window/IdHTTP.h"
#include "window/PngUnit.h"
#include "window/Unit1.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/Application.h"
#include "window/vcl/Bitmap.h"
#include "window/vcl/MemoryStream.h"

#include "testing/BitmapPixels.h"
#include "testing/ExceptionMessage.h"
#include "testing/QtTestApp.h"
#include "testing/ScriptedServer.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const std::string Malformed = "The chart reader sent a malformed answer";
const std::string Gone = "The chart reader ended unexpectedly";
const std::string Silent = "The chart reader did not answer in time";
const std::string AnotherVersion = "The chart reader is of another version (0.9.0+0123456789abcdef) than the program ("
    + std::string(RecordsVersion) + "): start Chartulo again";

// Where the readers this process starts take what they do from.
std::filesystem::path BehaviourFile()
{
    return std::filesystem::path(HOSTILE_READER_FOLDER) / ("behaviour-" + std::to_string(::getpid()));
}

// What the readers started from now on do, one line each; the link's running one is ended.
void Behave(ReaderLink& link, std::initializer_list<std::string> behaviours)
{
    std::ofstream file(BehaviourFile());
    for (const std::string& behaviour : behaviours)
        file << behaviour << '\n';
    link.Stop();
}

// This process's children that have ended and were not waited for.
int Zombies()
{
    int zombies = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        bool zombie = false;
        bool ours = false;
        while (std::getline(status, line)) {
            zombie |= line.starts_with("State:\tZ");
            ours |= line == "PPid:\t" + std::to_string(::getpid());
        }
        zombies += zombie && ours;
    }
    return zombies;
}

PngPicture Chart()
{
    PngPicture picture;
    picture.width = 4;
    picture.height = 3;
    for (int i = 0; i < 12; ++i)
        picture.rows.insert(picture.rows.end(), { static_cast<std::uint8_t>(i * 20), 9, static_cast<std::uint8_t>(255 - i) });
    return picture;
}

class HostileReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        WritePngFile(m_chart, Chart());
    }
    void TearDown() override
    {
        std::filesystem::remove(BehaviourFile());
    }

    TempDir m_folder;
    ReaderLink m_link;
    const std::string m_chart { m_folder.File("chart.png") };
};

TEST_F(HostileReader, EveryMisdeedOnADecodeFailsItAndTheNextReaderDecodes)
{
    const struct {
        const char* behaviour;
        const std::string& message;
    } cases[] = {
        { "hello garbage", Malformed },
        { "garbage", Malformed },
        { "cut short", Malformed },
        { "wrong kind", Malformed },
        { "text longer than said", Malformed },
        { "too many pixels", Malformed },
        { "wrong row length", Malformed },
        { "negative size", Malformed },
        { "file shorter than its sizes", Malformed },
        { "unsealed file", Malformed },
        { "no memory file", Malformed },
        { "no file at all", Malformed },
        { "more files", Malformed },
        { "failure with a file", Malformed },
        { "dies", Gone },
        { "hangs", Silent },
        { "another version", AnotherVersion },
    };
    TBitmap expected;
    LoadPngBitmap(m_chart, expected, m_link);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Behave(m_link, { c.behaviour, "real" });
        TBitmap bitmap;
        bitmap.SetWidth(2);
        bitmap.SetHeight(2);
        EXPECT_EQ(ExceptionMessage([&] { LoadPngBitmap(m_chart, bitmap, m_link); }).value_or(""), c.message);
        EXPECT_EQ(Pixels24(bitmap), std::vector<Bgr>(4, Bgr { 255, 255, 255 }));

        TBitmap next;
        EXPECT_EQ(ExceptionMessage([&] { LoadPngBitmap(m_chart, next, m_link); }).value_or(""), "");
        EXPECT_EQ(Pixels24(next), Pixels24(expected));
        EXPECT_EQ(Zombies(), 0);
    }
}

TEST_F(HostileReader, EveryMisdeedOnAGetFailsItAndTheNextReaderFetches)
{
    const ScriptedServer server(ScriptedServer::ByTarget({ { "/chart", ScriptedServer::OkAnswer("chart bytes") } }));
    const struct {
        const char* behaviour;
        const std::string& message;
    } cases[] = {
        { "garbage", Malformed },
        { "body larger than the cap", Malformed },
        { "body shorter than said", Malformed },
        { "wrong kind", Malformed },
        { "dies", Gone },
    };
    TIdHTTP client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Behave(client.Reader(), { c.behaviour, "real" });
        TMemoryStream body;
        EXPECT_EQ(ExceptionMessage([&] { client.Get(server.Url("/chart"), body); }).value_or(""), c.message);
        EXPECT_EQ(body.Size(), 0u);

        TMemoryStream next;
        EXPECT_EQ(ExceptionMessage([&] { client.Get(server.Url("/chart"), next); }).value_or(""), "");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(next.Memory()), next.Size()), "chart bytes");
        EXPECT_EQ(Zombies(), 0);
    }
}

// What a reader's descriptor leads to, "(closed)" when it has none.
std::string DescriptorOf(pid_t process, int descriptor)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/fd/" + std::to_string(descriptor), error);
    return error ? "(closed)" : target.string();
}

// Run from a terminal, the program keeps it: the reader gets /dev/null for its standard input and
// output and a pipe of the window's for its standard error, and the lines it writes there reach
// the window's standard error with nothing a terminal would take for a command.
TEST_F(HostileReader, HoldsNoTerminalAndItsLinesComeWithoutControlCharacters)
{
    Behave(m_link, { "writes escapes" });
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal) | ::unlockpt(terminal), 0);
    const FileDescriptor owned(terminal);
    const FileDescriptor side = System::Open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    const FileDescriptor lines = System::Open(m_folder.File("stderr"), O_WRONLY | O_CREAT, 0600);
    const FileDescriptor standardError = System::Duplicate(STDERR_FILENO);
    ::dup2(side.Get(), STDERR_FILENO);
    m_link.Start();
    ::dup2(lines.Get(), STDERR_FILENO);
    TBitmap bitmap;
    LoadPngBitmap(m_chart, bitmap, m_link);
    const pid_t reader = m_link.Process();
    EXPECT_EQ(DescriptorOf(reader, 0), "/dev/null");
    EXPECT_EQ(DescriptorOf(reader, 1), "/dev/null");
    EXPECT_TRUE(DescriptorOf(reader, 2).starts_with("pipe:")) << DescriptorOf(reader, 2);
    for (int descriptor = 0; descriptor < 64; ++descriptor)
        EXPECT_FALSE(DescriptorOf(reader, descriptor).starts_with("/dev/pts")) << descriptor;
    m_link.Stop();
    ::dup2(standardError.Get(), STDERR_FILENO);
    EXPECT_EQ(m_folder.Read("stderr"), "chartulo-reader: ?]0;owned? title, ?[2J and ?2J\n"
                                       "chartulo-reader: and the end of a line\n");
}

// In the window: the step that met the misdeed shows a box, and the next one shows its chart.
TEST_F(HostileReader, TheStepShowsABoxAndTheRotationGoesOn)
{
    const std::vector<std::uint8_t> chart = EncodePng(Chart());
    const ScriptedServer server(ScriptedServer::ByTarget({ { "/dax", ScriptedServer::OkAnswer(std::string(chart.begin(), chart.end())) } }));
    const WorkingDirectory inFolder(m_folder.Path());
    std::vector<std::string> reports;
    TestApplication().SetErrorReport([&](const std::string& message, const std::string&) { reports.push_back(message); });
    Url1 = server.Url("/dax");
    Url2 = Url3 = "";
    Stage = 0;
    TForm1 form;
    form.CheckBox2->SetChecked(false);
    form.CheckBox3->SetChecked(false);

    // With the first source alone, every other step is idle.
    Behave(form.IdHTTP1->Reader(), { "garbage", "real" });
    Application->HandleEvent([&] { form.Timer1Timer(); });
    EXPECT_EQ(reports, std::vector<std::string> { Malformed + "." });
    EXPECT_FALSE(form.Image1->isVisibleTo(&form));
    Application->HandleEvent([&] { form.Timer1Timer(); });
    Application->HandleEvent([&] { form.Timer1Timer(); });
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(form.Image1->isVisibleTo(&form));
    EXPECT_EQ(form.Image1->Picture().size(), QSize(4, 3));
}

} // namespace
