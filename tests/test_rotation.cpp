// The chart rotation, step by step against a scripted server: which source each step fetches,
// the window's states, the files written, the caption, and what failures leave behind.
#include "platform/TerminationRequest.h"
#include "tools/demo_server/PngWriter.h"
#include "window/Unit1.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/Application.h"
#include "window/vcl/Bitmap.h"
#include "window/vcl/TimeText.h"

#include "testing/ExceptionMessage.h"
#include "testing/LoopbackTls.h"
#include "testing/QtTestApp.h"
#include "testing/ScriptedServer.h"
#include "testing/TempDir.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Red, green and blue, in the order that the picture rows take them. The bitmap check reads them
// in the opposite order.
struct Rgb {
    std::uint8_t r, g, b;
};

// A chart-like picture whose every pixel can be recomputed from its place.
Rgb ChartPixel(int x, int y, int seed)
{
    // The casts keep the low eight bits, so large charts wrap instead of saturating: x = 40 with
    // seed 1 gives 281, stored as 25. The seed moves only red and blue; green depends on the row
    // alone.
    return { static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>((x + y) * 3 + seed) };
}

// The bytes come back as a string, so one call can serve both as a response body and as the
// expected content of a saved file.
std::string ChartPng(int width, int height, int seed)
{
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    // Colour type 2 is plain RGB, which is why exactly three bytes are appended per pixel. A 64 by
    // 30 chart therefore has 5760 bytes of rows.
    picture.colorType = 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb pixel = ChartPixel(x, y, seed);
            picture.rows.insert(picture.rows.end(), { pixel.r, pixel.g, pixel.b });
        }
    }
    auto bytes = EncodePng(picture);
    return { bytes.begin(), bytes.end() };
}

// extraHead is placed straight after a finished header line, so each line in it must end with its
// own CRLF.
std::string Answer200(const std::string& body, const std::string& extraHead = "")
{
    return ScriptedServer::OkAnswer(body, "Content-Type: image/png\r\n" + extraHead);
}

// Order matters here: index i belongs to source i + 1. Step turns a request's target into a source
// number this way, and SwitchCaptions follows the same order.
const std::array<const char*, 3> SourceTargets = { "/dax", "/intra", "/5days" };
const std::array<const char*, 3> SwitchCaptions = { "DAX", "W20 intra", "W20 5days" };

class Rotation : public ::testing::Test {
protected:
    // Members are built in declaration order, not in the order written here. The server's callback
    // reads answers through this, so answers is declared before m_server and exists by the time
    // the server starts.
    Rotation()
        : m_inFolder(m_folder.Path())
        , m_server([this](const std::string& request) { return Reply(ScriptedServer::TargetOf(request)); })
    {
        // Title and message are joined into one string, so a test can compare a whole report at
        // once.
        TestApplication().SetErrorReport([this](const std::string& message, const std::string& title) {
            reports.push_back(title + ": " + message);
        });
        Url1 = m_server.Url(SourceTargets[0]);
        Url2 = m_server.Url(SourceTargets[1]);
        Url3 = m_server.Url(SourceTargets[2]);
        // Stage and the three addresses live outside the window. A new TForm1 does not reset them,
        // so a test that builds another window must also set Stage back to 0.
        Stage = 0;
        form = std::make_unique<TForm1>();
        answers["/dax"] = { Answer200(ChartPng(64, 30, 1)) };
        answers["/intra"] = { Answer200(ChartPng(32, 20, 2)) };
        answers["/5days"] = { Answer200(ChartPng(20, 10, 3)) };
    }

    // Every answer keeps its connection open after its last byte, so only the client's
    // disconnect ends it.
    ScriptedReply Reply(const std::string& target)
    {
        // A target without an entry gets a 404, so erasing an entry is how a test makes one source
        // fail, and clearing the map makes them all fail. The reply is copied, so setting its
        // ending below leaves the scripted entry untouched.
        auto found = answers.find(target);
        ScriptedReply reply = found == answers.end() ? ScriptedReply { "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n" }
                                                     : found->second;
        reply.ending = ScriptedReply::Ending::Stall;
        return reply;
    }

    // Without this call all three sources take part in the rotation. It is called before the first
    // step, because that step disables the boxes.
    void SetSwitches(bool first, bool second, bool third)
    {
        form->CheckBox1->SetChecked(first);
        form->CheckBox2->SetChecked(second);
        form->CheckBox3->SetChecked(third);
    }

    // One step as the timer runs it; returns the source it fetched (0 when idle) and keeps the
    // message of any failure. Every path of a step closes the connection it opened.
    int Step()
    {
        // The source is found from what reached the server, not from the window: an unchanged
        // request count gives 0. A step that fails before it connects therefore also returns 0,
        // and only failure tells it apart from an idle one.
        std::size_t before = m_server.Requests().size();
        // The exception is caught here, so a failing step does not end the test and never gets to
        // the error report. A step that throws nothing leaves failure without a value.
        failure = ExceptionMessage([this] { form->Timer1Timer(); });
        if (!m_server.ConnectionsEnded(std::chrono::seconds(5))) {
            ADD_FAILURE() << "the step left its connection open";
            // The server takes the next connection only once this one is closed.
            for (TIdHTTP* client : { form->IdHTTP1.get(), form->IdHTTP2.get(), form->IdHTTP3.get() })
                client->Disconnect();
        }
        auto requests = m_server.Requests();
        if (requests.size() == before)
            return 0;
        EXPECT_EQ(requests.size(), before + 1) << "a step fetches at most one source";
        for (std::size_t i = 0; i < SourceTargets.size(); ++i)
            if (ScriptedServer::TargetOf(requests.back()) == SourceTargets[i])
                return static_cast<int>(i + 1);
        // A target outside SourceTargets gives -1, which equals no expected source number and not
        // the idle 0 either.
        return -1;
    }

    // What a screen reader is told of the chart shown.
    std::string ChartName() const
    {
        return QAccessible::queryAccessibleInterface(form->Image1)->text(QAccessible::Name).toStdString();
    }
    // The time that the caption ends in.
    std::string CaptionTime() const
    {
        // Before the first chart the caption has no time part, so the prefix does not match and
        // the result is empty.
        const std::string caption = form->Caption(), before = "Chartulo by Brelom - ";
        return caption.starts_with(before) ? caption.substr(before.size()) : "";
    }

    std::string FileBytes(const char* name) const { return m_folder.Read(name); }
    bool FileExists(const char* name) const { return std::filesystem::exists(m_folder.File(name)); }
    std::vector<std::string> Requests() const { return m_server.Requests(); }

    // Declared first and so destroyed last: the window, the server and the working directory are
    // gone before the folder is.
    TempDir m_folder;
    WorkingDirectory m_inFolder;
    // Keyed by request target. Tests change it only between steps, while no request is being
    // answered.
    std::map<std::string, ScriptedReply> answers;
    ScriptedServer m_server;
    // Declared after m_server, so the window and its clients are destroyed while the server still
    // exists.
    std::unique_ptr<TForm1> form;
    std::optional<std::string> failure;
    // Filled only when a step is run through Application->HandleEvent, since Step catches the
    // exception before it gets that far.
    std::vector<std::string> reports;
};

TEST_F(Rotation, FollowsTheSwitchesForAllEightCombinations)
{
    struct Case {
        bool first, second, third;
        // A 0 stands for a step that fetches nothing. A switched-off source is skipped at once if
        // a later one is on: with only the first and third on, the turn is 1, 3. If no later one
        // is on, the turn ends with an idle step, as in 1, 2, 0.
        std::vector<int> fetched; // one full turn of the rotation, repeated
        // Stage as it stands after each step. It holds the number of the source just fetched, and
        // goes back to 0 after the third source or an idle step.
        std::vector<int> stages;
    };
    const Case cases[] = {
        { true, true, true, { 1, 2, 3 }, { 1, 2, 0 } },
        { true, true, false, { 1, 2, 0 }, { 1, 2, 0 } },
        { true, false, true, { 1, 3 }, { 1, 0 } },
        { true, false, false, { 1, 0 }, { 1, 0 } },
        { false, true, true, { 2, 3 }, { 2, 0 } },
        { false, true, false, { 2, 0 }, { 2, 0 } },
        { false, false, true, { 3 }, { 0 } },
        { false, false, false, { 0 }, { 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second << c.third);
        form = std::make_unique<TForm1>();
        Stage = 0;
        SetSwitches(c.first, c.second, c.third);
        // Turns are one, two or three steps long, and six is a multiple of each, so every case
        // runs through whole turns and repeats at least once.
        for (int step = 0; step < 6; ++step) {
            SCOPED_TRACE(step);
            std::size_t turn = static_cast<std::size_t>(step) % c.fetched.size();
            EXPECT_EQ(Step(), c.fetched[turn]);
            EXPECT_EQ(Stage, c.stages[turn]);
            EXPECT_FALSE(failure) << *failure;
            // The chart is named by the source this step fetched and the caption's time.
            if (c.fetched[turn] > 0) {
                // Source numbers start at 1 and the captions at index 0, hence the subtraction.
                // The brackets make the literal join a std::string first, as two character
                // pointers cannot be added.
                EXPECT_EQ(ChartName(), SwitchCaptions[c.fetched[turn] - 1] + (" chart, " + CaptionTime()));
            }
        }
    }
}

TEST_F(Rotation, WindowGoesFromWaitingToLoadingToShowing)
{
    // Waiting.
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Button1->Caption(), "Start!");
    EXPECT_TRUE(form->Button1->Enabled());
    EXPECT_EQ(form->Caption(), "Chartulo by Brelom");

    // Loading: every fetch fails, so nothing is shown yet.
    answers.clear();
    // The first step moves the window out of its waiting state even though its fetch fails, and
    // the timer stays on so that the rotation can try the next source.
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(failure, "HTTP/1.0 404 Not Found");
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 5000);
    EXPECT_TRUE(form->Button1->Visible());
    EXPECT_FALSE(form->Button1->Enabled());
    EXPECT_EQ(form->Button1->Caption(), "Loading ...");
    for (TCheckBox* box : { form->CheckBox1, form->CheckBox2, form->CheckBox3 }) {
        EXPECT_TRUE(box->Visible());
        EXPECT_FALSE(box->Enabled());
    }
    EXPECT_TRUE(form->Label1->Visible());
    EXPECT_FALSE(form->Image1->Visible());
    EXPECT_EQ(form->Caption(), "Chartulo by Brelom");

    // Showing.
    answers["/intra"] = { Answer200(ChartPng(32, 20, 2)) };
    // The failed first source is not tried again: it had already moved Stage on, so this step goes
    // to the second one.
    EXPECT_EQ(Step(), 2);
    EXPECT_FALSE(failure);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Button1->Visible());
    // Hidden and disabled are checked separately, because the loading state disabled these
    // controls while they were still visible.
    EXPECT_FALSE(form->Button1->Enabled());
    for (TCheckBox* box : { form->CheckBox1, form->CheckBox2, form->CheckBox3 }) {
        EXPECT_FALSE(box->Visible());
        EXPECT_FALSE(box->Enabled());
    }
    EXPECT_FALSE(form->Label1->Visible());
    EXPECT_TRUE(form->Image1->Visible());
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the caption begins with this prefix.
    EXPECT_EQ(form->Caption().rfind("Chartulo by Brelom - ", 0), 0u);
}

// The pixels of a 24-bit bottom-up BMP file, checked against the chart they came from.
void ExpectBmpHoldsChart(const std::string& bmp, int width, int height, int seed)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header. The ASSERT checks leave
    // only this function when they fail, and they keep the reads below inside the string.
    ASSERT_GE(bmp.size(), 54u);
    // Reads a little-endian number byte by byte. Each char goes through uint8_t first, since a
    // negative char would otherwise fill the upper bits with ones.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bmp[at]) | static_cast<std::uint8_t>(bmp[at + 1]) << 8
            | static_cast<std::uint8_t>(bmp[at + 2]) << 16 | static_cast<std::uint8_t>(bmp[at + 3]) << 24);
    };
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    ASSERT_EQ(u32(18), static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which the row lookup below relies on.
    ASSERT_EQ(u32(22), static_cast<std::uint32_t>(height));
    ASSERT_EQ(bmp[28], 24);
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and (15 + 3)
    // with the low two bits cleared gives 16; a width of 640 needs 1920 and gets no padding.
    std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t { 3 };
    ASSERT_EQ(bmp.size(), 54 + rowBytes * static_cast<std::size_t>(height));
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        // The file's first row is the bottom of the picture. For a height of 300, y = 0 is read
        // from stored row 299.
        const char* row = bmp.data() + 54 + rowBytes * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            Rgb expected = ChartPixel(x, y, seed);
            auto pixel = reinterpret_cast<const std::uint8_t*>(row + 3 * x);
            // Stored pixels run blue, green, red. Differences are counted rather than checked one
            // by one, so a wrong picture gives one failure and not one for each pixel.
            mismatches += pixel[0] != expected.b || pixel[1] != expected.g || pixel[2] != expected.r;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Rotation, AChartSizesTheWindowAndIsSavedWithTheTime)
{
    answers["/dax"] = { Answer200(ChartPng(640, 300, 7)) };
    // The clock may pass into the next second during the step, so the caption may carry the time
    // from just before or just after it.
    std::time_t before = std::time(nullptr);
    EXPECT_EQ(Step(), 1);
    std::time_t after = std::time(nullptr);
    ASSERT_FALSE(failure) << *failure;

    // The window is the picture plus a fixed frame of 23 by 43: 640 + 23 = 663 and 300 + 43 = 343.
    EXPECT_EQ(form->Width(), 663);
    EXPECT_EQ(form->Height(), 343);
    EXPECT_EQ(form->Image1->geometry(), QRect(8, 8, 640, 300));
    EXPECT_EQ(form->Image1->Picture().size(), QSize(640, 300));
    // The download file holds the received bytes unchanged, while brelom.bmp holds the decoded
    // picture.
    EXPECT_EQ(FileBytes("dax.png"), ChartPng(640, 300, 7));
    ExpectBmpHoldsChart(FileBytes("brelom.bmp"), 640, 300, 7);

    std::string caption = form->Caption();
    EXPECT_TRUE(caption == "Chartulo by Brelom - " + TimeToStr(before) || caption == "Chartulo by Brelom - " + TimeToStr(after))
        << caption;
}

TEST_F(Rotation, AnEmptyPictureGivesTheBareFrameAndAnEmptyBitmapFile)
{
    TBitmap empty;
    // Called directly, without a fetch, so only the display and bitmap-writing part is exercised.
    // A size of 0 by 0 leaves just the 23 by 43 frame.
    form->ShowPicture(empty, "DAX");
    EXPECT_EQ(form->Width(), 23);
    EXPECT_EQ(form->Height(), 43);
    EXPECT_EQ(form->Image1->Width(), 0);
    EXPECT_EQ(form->Image1->Height(), 0);
    EXPECT_TRUE(FileExists("brelom.bmp"));
    // The file is created but stays at zero bytes, without even a bitmap header.
    EXPECT_EQ(FileBytes("brelom.bmp"), "");
    EXPECT_EQ(form->Caption().rfind("Chartulo by Brelom - ", 0), 0u);
}

TEST_F(Rotation, AFailedFetchKeepsThePreviousPictureAndTheRotationGoesOn)
{
    EXPECT_EQ(Step(), 1);
    std::string shownCaption = form->Caption();
    std::string shownBmp = FileBytes("brelom.bmp");

    answers.erase("/intra");
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(failure, "HTTP/1.0 404 Not Found");
    // Stage advances although the fetch failed. Otherwise a source that keeps failing would hold
    // up the ones after it.
    EXPECT_EQ(Stage, 2);
    // Still the first chart's width, 64, plus the frame.
    EXPECT_EQ(form->Width(), 64 + 23);
    EXPECT_EQ(form->Image1->Picture().size(), QSize(64, 30));
    EXPECT_EQ(FileBytes("brelom.bmp"), shownBmp);
    EXPECT_FALSE(FileExists("wig20.png"));
    EXPECT_EQ(form->Caption(), shownCaption);
    EXPECT_TRUE(form->Timer1->Enabled());

    EXPECT_EQ(Step(), 3);
    EXPECT_FALSE(failure);
    EXPECT_EQ(Stage, 0);
    EXPECT_EQ(form->Width(), 20 + 23);
}

TEST_F(Rotation, AnEmptyBodyChangesNothingAndReportsNothing)
{
    answers["/dax"] = { "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n" };
    // The request did reach the server, so the step counts as a fetch of source 1 even though
    // there is nothing to save or show.
    EXPECT_EQ(Step(), 1);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(FileExists("dax.png"));
    EXPECT_FALSE(FileExists("brelom.bmp"));
    EXPECT_FALSE(form->Image1->Visible());
    EXPECT_EQ(form->Caption(), "Chartulo by Brelom");
}

TEST_F(Rotation, AnHtmlPageIsStoredButNotShown)
{
    // With the third source off, the turn ends in an idle step. The picture on show when the page
    // arrives is then the second source's, 32 by 20.
    SetSwitches(true, true, false);
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(Step(), 0);
    std::string shownCaption = form->Caption();
    std::string shownBmp = FileBytes("brelom.bmp");

    const std::string page = "<html><body>Service unavailable</body></html>";
    // The page is sent as image/png like any chart, so its bytes are what make it fail.
    answers["/dax"] = { Answer200(page) };
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(failure, "Error Reading File!");
    // The download is saved before it is decoded, so the page has already replaced the earlier
    // chart in dax.png when the decode fails.
    EXPECT_EQ(FileBytes("dax.png"), page);
    EXPECT_EQ(form->Image1->Picture().size(), QSize(32, 20));
    EXPECT_EQ(FileBytes("brelom.bmp"), shownBmp);
    EXPECT_EQ(form->Caption(), shownCaption);
}

TEST_F(Rotation, TheTwoW20SourcesShareTheirDownloadFile)
{
    SetSwitches(false, true, true);
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(FileBytes("wig20.png"), ChartPng(32, 20, 2));
    EXPECT_EQ(Step(), 3);
    // The later download replaces the earlier one, so wig20.png holds whichever of the two sources
    // was fetched last.
    EXPECT_EQ(FileBytes("wig20.png"), ChartPng(20, 10, 3));
    EXPECT_FALSE(FileExists("dax.png"));
}

TEST_F(Rotation, AddressesThatCannotBeFetchedAreReportedAtEachTurn)
{
    struct Case {
        const char* address;
        const char* message;
    };
    const Case cases[] = {
        { "", "" },
        { "https://127.0.0.1/chart.png", "IOHandler value is not valid" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        form = std::make_unique<TForm1>();
        Stage = 0;
        Url3 = c.address;
        EXPECT_EQ(Step(), 1);
        EXPECT_EQ(Step(), 2);
        // Here 0 does not mean an idle step: the third source had its turn, but its address failed
        // before any request reached the server.
        EXPECT_EQ(Step(), 0);
        // An optional without a value equals no message, so this also proves that the step threw.
        EXPECT_EQ(failure, c.message);
        EXPECT_EQ(Stage, 0) << "the rotation starts over after a failing third source";
        EXPECT_EQ(Step(), 1);
        EXPECT_FALSE(failure);
    }
}

// The program's --https: every source fetches its https address over TLS, and each client offers
// its own session on its next turn. Without it the same addresses fail as they always have,
// before any connection.
TEST_F(Rotation, HttpsSwitchesOnTlsForAllThreeSources)
{
    // Declared before the server that is built from it, so it also outlives that server.
    const LoopbackTls tls;
    ScriptedServer secure([this](const std::string& request) { return Reply(ScriptedServer::TargetOf(request)); }, tls.Server());
    Url1 = secure.Url(SourceTargets[0]);
    Url2 = secure.Url(SourceTargets[1]);
    Url3 = secure.Url(SourceTargets[2]);
    // Step counts the requests of m_server, which this test does not use, so it needs its own step
    // that waits on the TLS server.
    const auto step = [&] {
        failure = ExceptionMessage([this] { form->Timer1Timer(); });
        EXPECT_TRUE(secure.ConnectionsEnded(std::chrono::seconds(5)));
    };
    step();
    EXPECT_EQ(failure, "IOHandler value is not valid");
    EXPECT_TRUE(secure.Handshakes().empty());

    form = std::make_unique<TForm1>();
    Stage = 0;
    form->EnableHttps();
    // Six steps are two whole turns, so each client connects exactly twice.
    for (int turn = 0; turn < 6; ++turn) {
        SCOPED_TRACE(turn);
        step();
        EXPECT_FALSE(failure) << *failure;
    }
    std::vector<std::string> targets;
    for (const std::string& request : secure.Requests())
        targets.push_back(ScriptedServer::TargetOf(request));
    EXPECT_EQ(targets, (std::vector<std::string> { "/dax", "/intra", "/5days", "/dax", "/intra", "/5days" }));
    std::vector<bool> resumed;
    for (const TlsHandshakeRecord& handshake : secure.Handshakes())
        resumed.push_back(handshake.resumed);
    // The first turn's handshakes are all full ones and the second turn's all resume. A session
    // shared between the clients would already show up as a resumption within the first turn.
    EXPECT_EQ(resumed, (std::vector<bool> { false, false, false, true, true, true }));
    EXPECT_EQ(FileBytes("dax.png"), ChartPng(64, 30, 1));
    EXPECT_EQ(FileBytes("wig20.png"), ChartPng(20, 10, 3));
}

TEST_F(Rotation, ACookieGoesBackOnlyThroughTheClientThatGotIt)
{
    answers["/dax"] = { Answer200(ChartPng(64, 30, 1), "Set-Cookie: session=abc; Path=/\r\n") };
    // Four steps fetch sources 1, 2, 3 and then 1 again, so only the last request comes from the
    // client that was given the cookie.
    for (int step = 0; step < 4; ++step)
        Step();
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    EXPECT_EQ(requests[1].find("Cookie:"), std::string::npos);
    EXPECT_EQ(requests[2].find("Cookie:"), std::string::npos);
    // The line breaks on both sides make this match one complete header line, with nothing else in
    // the cookie.
    EXPECT_NE(requests[3].find("\r\nCookie: session=abc\r\n"), std::string::npos) << requests[3];
}

TEST_F(Rotation, AnUnwritableBitmapFileKeepsThePreviousCaption)
{
    // A directory of that name makes creating the file fail whatever rights the tests run with,
    // which a read-only file would not do for root.
    std::filesystem::create_directory(m_folder.File("brelom.bmp"));
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(failure, "Cannot create file brelom.bmp");
    // The order of the step shows here: the picture is on show and the window resized before the
    // bitmap is written, and the caption is set only after that. So the new size, 64 + 23, stands
    // beside the old caption.
    EXPECT_TRUE(form->Image1->Visible());
    EXPECT_EQ(form->Width(), 64 + 23);
    EXPECT_EQ(form->Caption(), "Chartulo by Brelom");
    EXPECT_TRUE(FileExists("dax.png"));
}

// Log-off while a chart downloads: the step ends at once, closes its connection, and neither
// writes nor reports anything. The signal lands on another thread than the waiting one.
TEST_F(Rotation, ATerminationDuringTheDownloadEndsTheStepWithoutATrace)
{
    const std::string chart = ChartPng(64, 30, 1);
    const std::string answer = Answer200(chart);
    // The head and half the chart, then a pause that ends the step should the request be missed.
    answers["/dax"] = { answer, answer.size() - chart.size() / 2, std::chrono::seconds(5) };
    // Waiting for the request makes sure that the signal comes during the download and not before
    // the step has begun.
    std::thread logOff([this] {
        if (m_server.RequestsArrived(1, std::chrono::seconds(10)))
            std::raise(SIGTERM);
    });
    // Run through HandleEvent instead of Step, so that an exception would reach the error report
    // and show up in reports.
    Application->HandleEvent([this] { form->Timer1Timer(); });
    // Joined before the request is cleared. Otherwise a late signal could set it again and carry
    // over into the next test in this process.
    logOff.join();
    ClearTerminationRequest();

    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_FALSE(FileExists("dax.png"));
    EXPECT_TRUE(m_server.ConnectionsEnded(std::chrono::seconds(10)));
}

// Whether the process is running on a processor now, as /proc/PID/stat says.
bool Running(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in brackets and may itself contain spaces or brackets, so the last
    // closing one is the only reliable mark. The state letter is two characters further on. If the
    // process is gone, the line is empty and the answer is false.
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'R';
}

// A chart that takes the reader a while to decode, and libpng no while to write.
std::string LargeChart()
{
    PngPicture picture;
    picture.width = 6000;
    picture.height = 6000;
    picture.interlaced = true;
    picture.rows.assign(picture.RowBytes() * 6000, 0x40);
    auto bytes = EncodePng(picture);
    return { bytes.begin(), bytes.end() };
}

// The reader killed as it decodes, as a hostile picture's crash would end it: the step shows why,
// and the next step's reader shows its chart. It is replaced for its source alone: the other
// sources keep theirs.
TEST_F(Rotation, AReaderKilledInTheMiddleOfADecodeFailsTheStepAndTheNextStepShowsItsChart)
{
    answers["/dax"] = { Answer200(LargeChart()) };
    SetSwitches(true, false, false);
    // These two sources are switched off, so no step would use their readers. They are started by
    // hand to have process numbers to compare at the end.
    form->IdHTTP2->Reader().Start();
    form->IdHTTP3->Reader().Start();
    const pid_t others[] = { form->IdHTTP2->Reader().Process(), form->IdHTTP3->Reader().Process() };
    std::thread killer([this] {
        // The deadline bounds the polling. If the reader is never caught decoding, the thread ends
        // and the checks below fail instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The download is saved before the decode is asked for.
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t reader = form->IdHTTP1->Reader().Process();
            // The saved file shows that the download is over, and the running state that the
            // reader is at work rather than waiting for input. The test for a positive number
            // matters, because kill with 0 or a negative number signals a group of processes.
            if (FileExists("dax.png") && reader > 0 && Running(reader)) {
                ::kill(reader, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(Step(), 1);
    killer.join();
    EXPECT_EQ(failure, "The chart reader ended unexpectedly");
    EXPECT_FALSE(form->Image1->isVisibleTo(form.get()));
    EXPECT_FALSE(FileExists("brelom.bmp"));

    answers["/dax"] = { Answer200(ChartPng(64, 30, 1)) };
    // With only the first source on, every fetch is followed by an idle step, so the replacement
    // chart arrives one step later.
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(Step(), 1);
    EXPECT_FALSE(failure);
    EXPECT_EQ(form->Image1->Picture().size(), QSize(64, 30));
    // The same process number as before means that this reader was not restarted along with the
    // killed one.
    EXPECT_EQ(form->IdHTTP2->Reader().Process(), others[0]);
    EXPECT_EQ(form->IdHTTP3->Reader().Process(), others[1]);
    // Signal 0 sends nothing and only checks that the process exists. A failure is -1, so the
    // combined value is 0 only if both readers are still there.
    EXPECT_EQ(::kill(others[0], 0) | ::kill(others[1], 0), 0);
}

TEST_F(Rotation, AFailingStepIsShownByTheErrorReport)
{
    answers.clear();
    Application->HandleEvent([this] { form->Timer1Timer(); });
    // Comparing the whole list proves that there was exactly one report. The reported text ends in
    // a full stop that the bare exception message in the other tests does not have.
    EXPECT_EQ(reports, std::vector<std::string> { "Chartulo: HTTP/1.0 404 Not Found." });
}

}
