// How the HTTP client takes answers: bodies by their framing, failures with their exact
// messages, and hostile answers that must end in a clear failure rather than a crash or a hang;
// over a plain socket and over TLS alike.
#include "ipc/LentFileMappings.h"
#include "reader/http/HttpResponseReader.h"
#include "testing/ExceptionMessage.h"
#include "testing/LoopbackTls.h"
#include "testing/ProcessStatus.h"
#include "testing/ScriptedServer.h"
#include "window/IdHTTP.h"
#include "window/links/ReaderLink.h"
#include "window/vcl/MemoryStream.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Ending = ScriptedReply::Ending;
using namespace std::chrono_literals;
using namespace std::string_literals;

struct Outcome {
    std::optional<std::string> body; // set when the GET succeeds
    std::string message; // the failure's message otherwise

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    if (outcome.body)
        *out << "body (" << outcome.body->size() << " bytes) " << testing::PrintToString(outcome.body->substr(0, 80));
    else
        *out << "failure " << testing::PrintToString(outcome.message);
}

Outcome Body(std::string bytes) { return { std::move(bytes), {} }; }
Outcome Failure(std::string message) { return { std::nullopt, std::move(message) }; }

// Over TLS when the settings are given, with https switched on.
Outcome Fetch(ScriptedReply reply, const std::optional<ScriptedTls>& tls = std::nullopt)
{
    std::vector<ScriptedReply> script;
    script.push_back(std::move(reply));
    ScriptedServer server(std::move(script), tls);
    TIdHTTP client;
    client.EnableHttps();
    TMemoryStream body;
    if (std::optional<std::string> message = ExceptionMessage([&] { client.Get(server.Url("/chart.png"), body); }))
        return Failure(std::move(*message));
    client.Disconnect();
    return Body(std::string(reinterpret_cast<const char*>(body.Memory()), body.Size()));
}

struct AnswerCase {
    const char* name;
    std::string answer;
    Ending ending;
    Outcome expected;
};

// Stall stands for a server that keeps the connection open after its answer: the client must
// know the body's end from the answer alone.
const AnswerCase AnswerCases[] = {
    { "200 with length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", Ending::Stall, Body("hello") },
    { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;name=value\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n",
        Ending::Stall, Body("hello world") },
    { "chunked named among other codings", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n",
        Ending::Stall, Body("0123456789") },
    { "length wins over chunked", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc", Ending::Stall,
        Body("3\r\n") },
    { "until close", "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\nall of it\r\n\r\n", Ending::Close, Body("all of it\r\n\r\n") },
    { "length 0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", Ending::Stall, Body("") },
    { "204", "HTTP/1.1 204 No Content\r\n\r\n", Ending::Stall, Body("") },
    { "100 then 200", "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
        Ending::Stall, Body("ok") },
    { "truncated body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", Ending::Close, Body("abc") },
    { "truncated chunked body", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", Ending::Close, Body("abc") },
    { "bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", Ending::Stall, Body("ok") },
    { "field names in any case", "HTTP/1.0 200 OK\r\ncontent-LENGTH:  4 \r\n\r\nbody", Ending::Stall, Body("body") },
    { "404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", Ending::Stall, Failure("HTTP/1.1 404 Not Found") },
    { "404 until close", "HTTP/1.0 404 Not Found\r\n\r\n<html>gone</html>", Ending::Close, Failure("HTTP/1.0 404 Not Found") },
    { "404 chunked", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", Ending::Stall,
        Failure("HTTP/1.1 404 Not Found") },
    { "302 with Location", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/\r\nContent-Length: 0\r\n\r\n", Ending::Stall,
        Failure("HTTP/1.1 302 Found") },
    { "304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", Ending::Stall, Failure("HTTP/1.1 304 Not Modified") },
    { "200 with Location", "HTTP/1.0 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nbody", Ending::Stall,
        Failure("HTTP/1.0 200 OK") },
    { "101 is no success", "HTTP/1.1 101 Switching Protocols\r\n\r\n", Ending::Stall, Failure("HTTP/1.1 101 Switching Protocols") },
    { "status line without a number", "HTTP/1.0 OK\r\n\r\nbody", Ending::Close, Failure("HTTP/1.0 OK") },
    { "number glued to text", "HTTP/1.0 200OK\r\n\r\nbody", Ending::Close, Failure("HTTP/1.0 200OK") },
    { "status line kept as received", "HTTP/1.0  500\tBroken \r\n\r\n", Ending::Close, Failure("HTTP/1.0  500\tBroken ") },
    { "close before anything", "", Ending::Close, Failure("Connection Closed Gracefully.") },
    { "close before status line ends", "HTTP/1.0 200 OK", Ending::Close, Failure("Connection Closed Gracefully.") },
    { "close inside a 100's head", "HTTP/1.1 100 Continue\r\n", Ending::Close, Failure("Connection Closed Gracefully.") },
    { "close inside a 2xx head", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n", Ending::Close, Failure("Undefined situation") },
    { "close inside a 404 head", "HTTP/1.0 404 Not Found\r\nContent-", Ending::Close, Failure("HTTP/1.0 404 Not Found") },
    { "head line of 16384 characters", "HTTP/1.0 200 OK\r\nX: " + std::string(16381, 'a') + "\r\nContent-Length: 2\r\n\r\nok",
        Ending::Stall, Body("ok") },
    { "head line of 16385 characters", "HTTP/1.0 200 OK\r\nX: " + std::string(16382, 'a') + "\r\nContent-Length: 2\r\n\r\nok",
        Ending::Stall, Failure("Max line length exceeded.") },
    { "endless head line", "HTTP/1.0 404 Not Found\r\nX: " + std::string(40000, 'a'), Ending::Stall,
        Failure("Max line length exceeded.") },
    { "failing body that stalls", "HTTP/1.0 404 Not Found\r\nContent-Length: 10\r\n\r\nabc", Ending::Stall, Failure("Read Timeout") },
    { "failing body until a close that never comes", "HTTP/1.0 500 Internal Server Error\r\n\r\n", Ending::Stall,
        Failure("Read Timeout") },
    // Lengths that are no plain number are as if none were given: the body runs to the close.
    { "negative length", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nwhole body", Ending::Close, Body("whole body") },
    { "garbled length", "HTTP/1.0 200 OK\r\nContent-Length: 3x\r\n\r\nwhole body", Ending::Close, Body("whole body") },
    { "length beyond 64 bits", "HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\nwhole body", Ending::Close,
        Body("whole body") },
    { "garbled chunk size ends the body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore", Ending::Close,
        Body("abc") },
    { "chunk size beyond 64 bits", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000000000000004\r\nrest", Ending::Close,
        Body("rest") },
    // A lone CR or a NUL is part of the line: neither may smuggle in a "Location" line.
    { "lone CR inside a line", "HTTP/1.0 200 OK\r\nX-Note: a\rLocation: /elsewhere\r\nContent-Length: 2\r\n\r\nok", Ending::Stall,
        Body("ok") },
    { "NUL inside a line", "HTTP/1.0 200 OK\r\nX-Note: a\0Location: /x\r\nContent-Length: 2\r\n\r\nok"s, Ending::Stall,
        Body("ok") },
};

// How the answers travel: the size of the pieces they are sent in (0: whole), and over TLS
// whether the server ends with TLS's close notice or just closes.
struct Transport {
    const char* name;
    std::size_t pieceSize;
    bool tls;
    bool closeNotify;
};

void PrintTo(const Transport& transport, std::ostream* out)
{
    *out << transport.name;
}

class HttpAnswers : public testing::TestWithParam<Transport> { };

// Each answer is sent whole and in small pieces, which is what finds reads that assume a whole
// line or a whole body arrives at once. Over TLS every answer ends as it does over a plain socket,
// with or without the close notice.
TEST_P(HttpAnswers, GiveBodyOrExactMessage)
{
    std::optional<LoopbackTls> loopback;
    std::optional<ScriptedTls> tls;
    if (GetParam().tls) {
        tls = loopback.emplace().Server();
        tls->closeNotify = GetParam().closeNotify;
    }
    for (const AnswerCase& c : AnswerCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fetch({ c.answer, GetParam().pieceSize, 0ms, c.ending }, tls), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpAnswers,
    testing::Values(Transport { "Whole", 0, false, false }, Transport { "Of1Bytes", 1, false, false },
        Transport { "Of7Bytes", 7, false, false }, Transport { "TlsWhole", 0, true, true },
        Transport { "TlsOf7BytesWithoutCloseNotice", 7, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

// A failing body is waited for 2000 ms at a time, not for a whole: two pauses of 1200 ms inside
// it, together over the limit, are waited through, but a pause of 3000 ms is not, though the
// body's rest and its end come after it.
TEST(HttpAnswer, FailingBodyIsWaitedForTwoSecondsAtATime)
{
    const std::string head = "HTTP/1.0 404 Not Found\r\nContent-Length: 106\r\n\r\n";
    // The head and 4 bytes of the body, then two more pieces of the body.
    const std::size_t pieceSize = head.size() + 4;
    const std::string body(4 + 2 * pieceSize, 'b');
    ASSERT_EQ(body.size(), 106u);
    EXPECT_EQ(Fetch({ head + body, pieceSize, 1200ms, Ending::Stall }), Failure("HTTP/1.0 404 Not Found"));
    EXPECT_EQ(Fetch({ head + body, pieceSize, 3000ms, Ending::Close }), Failure("Read Timeout"));
}

TEST(HttpAnswer, SuccessfulBodyWaitsWithoutLimit)
{
    ScriptedReply slow { "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nslow", 40, 2500ms, Ending::Stall };
    EXPECT_EQ(Fetch(slow), Body("slow"));
}

// Heads that never end fail once they pass the cap, instead of holding memory or the step.
TEST(HttpAnswer, EndlessHeadsFailAtTheCap)
{
    std::string interims;
    while (interims.size() <= HttpResponseReader::MaxHeadSize)
        interims += "HTTP/1.1 100 Continue\r\n\r\n";
    std::string fields = "HTTP/1.0 200 OK\r\n";
    while (fields.size() <= HttpResponseReader::MaxHeadSize)
        fields += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    const std::string message = "The answer's head exceeds 1 MiB.";
    EXPECT_EQ(Fetch({ interims, 0, 0ms, Ending::Stall }), Failure(message));
    EXPECT_EQ(Fetch({ fields, 0, 0ms, Ending::Stall }), Failure(message));
}

// The shared memory of the client's reader, in bytes, as the kernel counts it resident for its
// process.
std::size_t ReaderSharedMemory(TIdHTTP& client)
{
    return static_cast<std::size_t>(ProcessStatusBytes("RssShmem", client.Reader().Process()).value_or(0));
}

// A body the server never ends fails above the cap; one exactly at the cap is whole.
TEST(HttpAnswer, BodyAboveTheCapFails)
{
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    Outcome atCap = Fetch({ head + std::string(HttpResponseReader::MaxBodySize, 'b'), 0, 0ms, Ending::Close });
    ASSERT_TRUE(atCap.body);
    EXPECT_EQ(atCap.body->size(), HttpResponseReader::MaxBodySize);
    atCap = {};
    const ScriptedServer server({ { head + std::string(HttpResponseReader::MaxBodySize + 1, 'b'), 0, 0ms, Ending::Stall } });
    TIdHTTP client;
    TMemoryStream body;
    EXPECT_EQ(ExceptionMessage([&] { client.Get(server.Url(), body); }), "The answer's body exceeds 256 MiB.");
    // What the reader filled up to the cap goes back to the system.
    EXPECT_LT(ReaderSharedMemory(client), std::size_t { 16 } << 20);
}

// The reader fills the memory of a body again once the window is done with it, but a huge body's
// memory goes back to the system: one large answer does not hold it for the reader's whole life.
TEST(HttpAnswer, AHugeBodysMemoryGoesBackOnceDone)
{
    constexpr std::size_t Huge = 2 * LentFileMappings::LargestKept;
    ScriptedServer server({ { ScriptedServer::OkAnswer(std::string(Huge, 'h')) }, { ScriptedServer::OkAnswer("small") } });
    TIdHTTP client;
    {
        TMemoryStream body;
        client.Get(server.Url(), body);
        ASSERT_EQ(body.Size(), Huge);
        EXPECT_GE(ReaderSharedMemory(client), Huge);
    }
    // The next request goes after the body's return, in order.
    TMemoryStream small;
    client.Get(server.Url(), small);
    EXPECT_LT(ReaderSharedMemory(client), Huge / 4);
}

} // namespace
