// The demo chart server: its reading of requests, its answers over a real socket, and its charts.
#include "platform/LoopbackListener.h"
#include "platform/System.h"
#include "tools/demo_server/ChartRoutes.h"
#include "tools/demo_server/DemoServer.h"
#include "tools/demo_server/StockCharts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>

#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;

// Connects to the server, sends the bytes, and reads until the server closes the connection.
std::string Exchange(int port, const std::string& request)
{
    const FileDescriptor connection = ConnectToLoopback(static_cast<std::uint16_t>(port));
    // The callback never asks for the sending to stop. EXPECT is used because ASSERT cannot return
    // from a function that has a result.
    EXPECT_TRUE(System::SendAll(connection.Get(), System::Bytes(request), [] { return false; }));
    std::string answer;
    char buffer[4096];
    ssize_t received = 0;
    // An answer may come in several pieces. Zero means that the server closed the connection and a
    // negative number that receiving failed; both end the loop, and the caller gets what came so
    // far.
    while ((received = System::Receive(connection.Get(), std::as_writable_bytes(std::span(buffer)))) > 0)
        answer.append(buffer, static_cast<std::size_t>(received));
    return answer;
}

// The server on its own thread, stopped through a pipe as the program stops it through a signal.
class RunningServer {
public:
    explicit RunningServer(RequestHandler handler)
        : m_server(std::move(handler))
    {
        // The pipe must exist before the thread starts, since the thread takes its reading end at
        // once.
        std::tie(m_stopReader, m_stopWriter) = System::Pipe(O_CLOEXEC);
        EXPECT_TRUE(m_stopReader.IsOpen());
        m_thread = std::thread([this] { m_server.ServeUntil(m_stopReader.Get()); });
    }
    ~RunningServer()
    {
        // One byte makes the pipe readable, which ends ServeUntil. The join has to follow before
        // the members go, as the thread still uses the server and the pipe.
        EXPECT_TRUE(System::WriteAll(m_stopWriter.Get(), System::Bytes("x")));
        m_thread.join();
    }
    // The thread holds a pointer to this object, so it may be neither copied nor moved.
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int Port() const { return m_server.Port(); }

private:
    DemoServer m_server;
    FileDescriptor m_stopReader;
    FileDescriptor m_stopWriter;
    std::thread m_thread;
};

// The defaults describe a picture that could not be decoded. A PNG can have an alpha channel and
// still be opaque throughout, so the two alpha fields are kept apart.
struct DecodedPng {
    bool valid { false };
    png_uint_32 width { 0 };
    png_uint_32 height { 0 };
    bool hasAlpha { false };
    bool someTranslucentPixel { false };
};

DecodedPng Decode(const std::string& bytes)
{
    png_image image {};
    // libpng refuses the image unless the version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {};
    // The format is read here because the next line replaces the file's own format with the one
    // wanted for decoding.
    DecodedPng decoded { true, image.width, image.height, (image.format & PNG_FORMAT_FLAG_ALPHA) != 0, false };
    // With RGBA asked for, each pixel takes four bytes whatever the file holds; a file without
    // alpha gets 255 there.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which matches the buffer's size.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    // Alpha is the fourth byte of a pixel, so it lies at 3, 7, 11 and so on.
    for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4)
        decoded.someTranslucentPixel = decoded.someTranslucentPixel || pixels[alpha] != 255;
    return decoded;
}

std::string HeaderValue(const std::string& answer, const std::string& name)
{
    // The line break in front ties the match to the start of a line, so a name that is the tail of
    // a longer one is not found.
    const std::size_t start = answer.find("\r\n" + name + ": ");
    if (start == std::string::npos)
        return {};
    // The 4 counts the line break before the name and the colon and space after it: for
    // "Connection" the value starts 14 characters on.
    const std::size_t valueStart = start + name.size() + 4;
    return answer.substr(valueStart, answer.find("\r\n", valueStart) - valueStart);
}

}

TEST(DemoServerRequest, ReadsTheRequestLine)
{
    struct Case {
        const char* head;
        int status;
        const char* pathSeen;
    };
    // A query is cut from the path, and bare line feeds are accepted. The refused heads have
    // another method, a path without its slash, no version, or no request line.
    const Case cases[] = {
        { "GET /dax.png HTTP/1.0\r\nAccept: image/png\r\n\r\n", 200, "/dax.png" },
        { "GET /w20-5days.png?t=1 HTTP/1.1\r\n\r\n", 200, "/w20-5days.png" },
        { "GET /w20-intraday.png HTTP/1.0\n\n", 200, "/w20-intraday.png" },
        { "POST /dax.png HTTP/1.0\r\n\r\n", 405, "" },
        { "GET dax.png HTTP/1.0\r\n\r\n", 400, "" },
        { "GET /dax.png\r\n\r\n", 400, "" },
        { "\r\n\r\n", 400, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        std::string pathSeen;
        // The handler notes the path it is given, so an empty pathSeen shows that a refused
        // request never reached it.
        const HttpReply reply = AnswerRequestHead(c.head, [&](const std::string& path) {
            pathSeen = path;
            return HttpReply { 200, "OK", "image/png", {} };
        });
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(pathSeen, c.pathSeen);
    }
}

TEST(DemoServer, ServesTheThreeChartsAsPngAndNothingElse)
{
    struct Case {
        const char* path;
        int status;
        png_uint_32 width;
        png_uint_32 height;
        bool translucent;
    };
    // Only the five-day chart has translucent pixels. The last path shows that a chart's name must
    // match exactly, without a slash after it.
    const Case cases[] = {
        { "/dax.png", 200, 640, 300, false },
        { "/w20-intraday.png", 200, 480, 260, false },
        { "/w20-5days.png", 200, 480, 260, true },
        { "/", 404, 0, 0, false },
        { "/dax.png/", 404, 0, 0, false },
    };
    // The handler runs on the server's thread and takes the time anew for each request.
    const RunningServer server([](const std::string& path) {
        return AnswerChartRequest(path, std::chrono::system_clock::now());
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string answer = Exchange(server.Port(), std::string("GET ") + c.path + " HTTP/1.0\r\nUser-Agent: test\r\n\r\n");
        // Searching backwards from position 0 can match only at the very start, so this tests how
        // the answer begins.
        ASSERT_EQ(answer.rfind("HTTP/1.0 " + std::to_string(c.status) + " ", 0), 0u) << answer.substr(0, 40);
        EXPECT_EQ(HeaderValue(answer, "Connection"), "close");
        // The first blank line ends the headers; later ones would belong to the body.
        const std::size_t bodyStart = answer.find("\r\n\r\n") + 4;
        const std::string body = answer.substr(bodyStart);
        EXPECT_EQ(HeaderValue(answer, "Content-Length"), std::to_string(body.size()));
        if (c.status != 200)
            continue;
        EXPECT_EQ(HeaderValue(answer, "Content-Type"), "image/png");
        const DecodedPng png = Decode(body);
        ASSERT_TRUE(png.valid);
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_EQ(png.hasAlpha, c.translucent);
        EXPECT_EQ(png.someTranslucentPixel, c.translucent);
    }
}

TEST(DemoServer, DropsARequestHeadThatNeverEnds)
{
    // This handler answers 200 to whatever reaches it, so an empty answer means that the endless
    // head was dropped before it.
    const RunningServer server([](const std::string&) { return HttpReply { 200, "OK", "text/plain", {} }; });
    EXPECT_EQ(Exchange(server.Port(), "GET /" + std::string(20000, 'a')), "");
    // One at a time: the next client is still answered.
    EXPECT_EQ(Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
}

TEST(DemoChart, ChangesFromOneRequestToTheNext)
{
    // Both drawings use the same moment, so the five seconds are the only difference between them.
    const auto now = std::chrono::system_clock::now();
    for (const StockChart chart : { StockChart::Dax, StockChart::W20Intraday, StockChart::W20FiveDays }) {
        SCOPED_TRACE(static_cast<int>(chart));
        EXPECT_NE(DrawStockChart(chart, now).Pixels(), DrawStockChart(chart, now + 5s).Pixels());
    }
}
