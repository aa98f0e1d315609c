// A long run of the rotation against a server that cycles through good charts, failing answers,
// resets, stalls and broken files: nothing crashes, every failure is reported, the files on disk
// are the last good ones, and memory does not grow. CHARTULO_SOAK_STEPS sets the length (by hand:
// 2000); the suite runs a short form.
#include "window/PngUnit.h"
#include "window/Unit1.h"
#include "window/vcl/Application.h"
#include "window/vcl/Bitmap.h"

#include "testing/QtTestApp.h"
#include "testing/ScriptedServer.h"
#include "testing/TempDir.h"
#include "tools/demo_server/ChartPictures.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The PNG's bytes are held as a string, so the same value can serve as the body of an answer and
// be compared with the file the program saves.
std::string Chart(ChartEncoding encoding, int width, int height)
{
    auto bytes = EncodePng(ChartPicture(encoding, width, height, false));
    return { bytes.begin(), bytes.end() };
}

// Sends the body in pieces of at most 4096 bytes, each preceded by its size in hexadecimal. A body
// of 10000 bytes goes out as pieces of 1000, 1000 and 710, then the piece of size 0 that ends the
// answer. An empty body is that last piece alone.
std::string OkChunked(const std::string& body)
{
    std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 4096) {
        std::string chunk = body.substr(at, 4096);
        // The largest size written is "1000" with its line end, seven bytes with the closing zero.
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        answer += size + chunk + "\r\n";
    }
    return answer + "0\r\n\r\n";
}

// What the server does with one request, and what the program must make of it.
struct Turn {
    ScriptedReply reply;
    std::string body;    // the body of a successful answer
    // Kept apart from the body because a download can succeed and replace the file on disk while
    // its content is no picture, as with the cut chart and the HTML page.
    bool decodes;        // the body is a chart
    std::string failure; // the report's message; empty when the step succeeds
};

// The outcome depends on nothing but the arguments. The server calls this with its count of
// requests and the test with its step number, so the two agree only while each step makes exactly
// one request.
Turn TurnFor(std::size_t request, const std::string& chart)
{
    // Checked before the switch, so it takes the place of the usual turn. 97 shares no factor with
    // 12, so the stall replaces a different turn each time: requests 96, 193, 290 and 387 would
    // have been turns 0, 1, 2 and 3.
    if (request % 97 == 96) {
        // A failing answer whose body stops arriving.
        return { { "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 100\r\n\r\npartial", 0, 0ms,
                     ScriptedReply::Ending::Stall },
            "", false, "Read Timeout" };
    }
    const std::string page = "<html><body>maintenance</body></html>";
    // The sources rotate by three and 12 is a multiple of three, so a turn meets the same source
    // every time: turn 6 is always for source 0, turn 11 for source 2.
    switch (request % 12) {
    case 2:
        return { { "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found" }, "", false, "HTTP/1.0 404 Not Found" };
    case 3:
        return { { OkChunked(chart) }, chart, true, "" };
    case 4:
        return { { "HTTP/1.0 500 Internal Server Error\r\n\r\noops" }, "", false, "HTTP/1.0 500 Internal Server Error" };
    case 5:
        return { { "", 0, 0ms, ScriptedReply::Ending::Reset }, "", false, "Socket Error # 10054\r\nConnection reset by peer." };
    case 6: {
        // The answer itself succeeds, so the half chart is expected on disk even though reading it
        // as a picture is reported as a failure.
        std::string cut = chart.substr(0, chart.size() / 2);
        return { { ScriptedServer::OkAnswer(cut) }, cut, false, "Error Reading File!" };
    }
    case 8:
        return { { ScriptedServer::OkAnswer(page) }, page, false, "Error Reading File!" };
    case 9:
        // A successful answer with nothing in it: no report is expected, and the file and the
        // picture stay as they were.
        return { { ScriptedServer::OkAnswer("") }, "", false, "" };
    case 10:
        return { { "" }, "", false, "Connection Closed Gracefully." };
    case 11:
        return { { ScriptedServer::OkAnswer(chart), 1000 }, chart, true, "" };
    default:
        return { { ScriptedServer::OkAnswer(chart) }, chart, true, "" };
    }
}

// The second number in statm is the count of resident pages; with pages of 4096 bytes each counts
// as 4 KiB. The result is 0 when the numbers cannot be read.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The expected bitmap goes through the same PNG reader and bitmap writer as the program's, so
// comparing with it tells which chart was saved last, not whether the decoding is right.
std::string BitmapFileOf(const TempDir& folder, const std::string& png)
{
    folder.Write("expected.png", png);
    TBitmap bitmap;
    LoadPngBitmap(folder.File("expected.png"), bitmap);
    bitmap.SaveToFile(folder.File("expected.bmp"));
    return folder.Read("expected.bmp");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in an #if of its own, because a preprocessor without __has_feature could not parse the
// call even behind a defined() test on the same line.
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

TEST(Soak, RotationSurvivesAHostileServer)
{
    const char* configured = std::getenv("CHARTULO_SOAK_STEPS");
    const std::size_t steps = configured ? std::strtoul(configured, nullptr, 10) : 400;
    const std::size_t baselineStep = 200;
    // By step 200 every turn has come up many times and the stall twice, so memory that is taken
    // once and kept is already in the baseline. There must be steps after it, or there would be no
    // growth to measure. A setting that is no number reads as 0 and stops here.
    ASSERT_GT(steps, baselineStep);

    const std::array<std::string, 3> charts = { Chart(ChartEncoding::Rgb, 640, 300), Chart(ChartEncoding::PaletteWithAlpha, 480, 260),
        Chart(ChartEncoding::Rgba, 480, 260) };
    const std::array<std::string, 3> targets = { "/dax", "/intra", "/5days" };

    TempDir folder;
    // The program runs in this folder and leaves its files here; the other folder takes the
    // expected files, so that making them cannot overwrite what is being checked.
    TempDir work;
    WorkingDirectory inWork(work.Path());

    std::mutex lock;
    std::size_t served = 0;
    ScriptedServer server([&](const std::string& request) {
        std::lock_guard guard(lock);
        const std::string target = ScriptedServer::TargetOf(request);
        // The search stops at 2, so any target other than the first two counts as the third
        // source.
        std::size_t source = 0;
        while (source < 2 && target != targets[source])
            ++source;
        return TurnFor(served++, charts[source]).reply;
    });

    std::vector<std::string> reports;
    TestApplication().SetErrorReport([&](const std::string& message, const std::string&) { reports.push_back(message); });
    Url1 = server.Url(targets[0]);
    Url2 = server.Url(targets[1]);
    Url3 = server.Url(targets[2]);
    // The addresses and the stage are globals that outlive a test, so they are set anew. The loop
    // takes step % 3 as the source, which holds only if the rotation begins at the first one.
    Stage = 0;
    TForm1 form;

    std::vector<std::string> expectedReports;
    // Three sources share two files: the second and third both write wig20.png, so the later
    // download replaces the earlier.
    std::array<std::string, 2> expectedDownload; // dax.png, wig20.png
    int lastShownSource = -1;
    long baselineKiB = 0;
    for (std::size_t step = 0; step < steps; ++step) {
        const std::size_t source = step % 3;
        const Turn turn = TurnFor(step, charts[source]);
        // The tick handler is called directly, so the run does not wait for the timer's interval
        // between steps.
        Application->HandleEvent([&] { form.Timer1Timer(); });
        if (!turn.failure.empty())
            expectedReports.push_back(ErrorReportText(turn.failure));
        // Only a successful answer with content changes the expected file; after anything else the
        // previous download must still be there.
        if (!turn.body.empty())
            expectedDownload[source == 0 ? 0 : 1] = turn.body;
        if (turn.decodes)
            lastShownSource = static_cast<int>(source);
        // Steps count from 0, so the baseline is taken once step 199, the 200th, is done.
        if (step + 1 == baselineStep)
            baselineKiB = ResidentKiB();
    }
    const long finalKiB = ResidentKiB();

    EXPECT_EQ(served, steps) << "every step fetched exactly one source";
    EXPECT_EQ(reports, expectedReports);
    EXPECT_EQ(work.Read("dax.png"), expectedDownload[0]);
    EXPECT_EQ(work.Read("wig20.png"), expectedDownload[1]);
    // Still -1 if no chart was ever decoded, which must be ruled out before it is used as an index
    // below.
    ASSERT_GE(lastShownSource, 0);
    EXPECT_EQ(work.Read("brelom.bmp"), BitmapFileOf(folder, charts[static_cast<std::size_t>(lastShownSource)]));

    std::cout << "soak: " << steps << " steps, resident " << baselineKiB << " KiB after step " << baselineStep
              << ", " << finalKiB << " KiB after step " << steps << "\n";
    RecordProperty("ResidentKiBAtBaseline", static_cast<int>(baselineKiB));
    RecordProperty("ResidentKiBAtEnd", static_cast<int>(finalKiB));
    // AddressSanitizer holds freed memory back for a while, so resident memory grows under it
    // without a leak. Elsewhere a baseline of 50000 KiB allows up to 55000.
    if (!UnderAddressSanitizer) {
        EXPECT_LE(finalKiB, baselineKiB + baselineKiB / 10) << "resident memory grew by more than 10%";
    }
}

}
