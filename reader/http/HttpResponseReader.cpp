#include "reader/http/HttpResponseReader.h"

#include "net/ByteSource.h"
#include "platform/Exceptions.h"
#include "platform/GrowingBytes.h"
#include "reader/http/HttpText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

using HttpText::Trim;

static_assert(HttpResponseReader::BufferSize > HttpResponseReader::MaxLineLength + 2);

std::optional<int> StatusNumber(std::string_view statusLine)
{
    std::size_t blank = statusLine.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    std::string_view token = statusLine.substr(blank + 1);
    token = token.substr(0, token.find(' '));
    int status = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), status);
    if (token.empty() || token.front() == '-' || error != std::errc() || end != token.data() + token.size())
        return std::nullopt;
    return status;
}

// Only plain digits within the 64-bit signed range count; anything else is as if no length
// were given, so a negative, garbled or overflowing value never becomes a short body.
std::optional<std::uint64_t> ContentLength(const HttpResponseHead& head)
{
    std::vector<std::string> values = head.Values("Content-Length");
    if (values.empty())
        return std::nullopt;
    std::string_view text = Trim(values.front());
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()
        || length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return length;
}

bool IsChunked(const HttpResponseHead& head)
{
    std::vector<std::string> values = head.Values("Transfer-Encoding");
    return std::any_of(values.begin(), values.end(), [](const std::string& value) { return HttpText::ContainsNoCase(value, "chunked"); });
}

// The hexadecimal size at the start of a chunk line (RFC 7230 4.1), extensions ignored. A size
// too large for 64 bits reads as the largest one: the body cap or the close ends it.
std::optional<std::uint64_t> ChunkSize(std::string_view line)
{
    line = Trim(line);
    std::uint64_t size = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        size = std::numeric_limits<std::uint64_t>::max();
    std::string_view rest = line.substr(static_cast<std::size_t>(end - line.data()));
    if (!rest.empty() && rest.front() != ';' && rest.front() != ' ' && rest.front() != '\t')
        return std::nullopt;
    return size;
}

bool HasNoBody(const HttpResponseHead& head)
{
    // RFC 7230 3.3.3: interim answers, 204 and 304 end with their head.
    return !head.complete || (head.status && (*head.status / 100 == 1 || *head.status == 204 || *head.status == 304));
}

} // namespace

HttpResponseReader::HttpResponseReader(ByteSource& source, Buffer& buffer) : m_source(source), m_buffer(buffer) { }

// Waits for the next bytes, without limit or, while a failing answer's body is discarded, within
// the wait limit; 0 means the peer has closed the connection.
std::size_t HttpResponseReader::Receive(std::span<std::uint8_t> free)
{
    if (!m_waitLimit)
        return m_source.ReceiveSome(free);
    std::optional<std::size_t> arrived = m_source.ReceiveSomeWithin(free, *m_waitLimit);
    if (!arrived)
        throw Exception("Read Timeout");
    return *arrived;
}

std::size_t HttpResponseReader::Fill()
{
    if (m_start == m_end) {
        m_start = m_end = 0;
    } else if (m_end == BufferSize) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
    }
    std::size_t received = Receive(std::span<std::uint8_t>(m_buffer.data() + m_end, BufferSize - m_end));
    m_end += received;
    return received;
}

// A line ends at LF, and a CR just before it belongs to the line end. A lone CR or a NUL is part
// of the line's text, so neither can start a second line.
std::optional<std::string> HttpResponseReader::ReadLine()
{
    std::size_t scanned = m_start;
    for (;;) {
        const std::uint8_t* begin = m_buffer.data();
        auto lineFeed = static_cast<const std::uint8_t*>(std::memchr(begin + scanned, '\n', m_end - scanned));
        if (lineFeed) {
            std::size_t textEnd = static_cast<std::size_t>(lineFeed - begin);
            std::size_t next = textEnd + 1;
            if (textEnd > m_start && begin[textEnd - 1] == '\r')
                --textEnd;
            if (textEnd - m_start > MaxLineLength)
                throw Exception("Max line length exceeded.");
            std::string line(begin + m_start, begin + textEnd);
            m_start = next;
            return line;
        }
        // One byte more than the longest line may be the CR of its line end.
        if (m_end - m_start > MaxLineLength + 1)
            throw Exception("Max line length exceeded.");
        std::size_t kept = m_end - m_start;
        if (Fill() == 0)
            return std::nullopt;
        scanned = m_start + kept;
    }
}

std::optional<std::string> HttpResponseReader::ReadHeadLine()
{
    std::optional<std::string> line = ReadLine();
    if (line)
        m_headSize += line->size() + 2;
    if (m_headSize > MaxHeadSize)
        throw Exception("The answer's head exceeds 1 MiB.");
    return line;
}

HttpResponseHead HttpResponseReader::ReadHead(const CookieSink& setCookie)
{
    for (;;) {
        std::optional<std::string> statusLine = ReadHeadLine();
        if (!statusLine)
            throw Exception("Connection Closed Gracefully.");
        HttpResponseHead head;
        head.statusLine = std::move(*statusLine);
        head.status = StatusNumber(head.statusLine);
        bool interim = head.status == 100;
        for (;;) {
            std::optional<std::string> line = ReadHeadLine();
            if (!line) {
                if (interim)
                    throw Exception("Connection Closed Gracefully.");
                if (head.status && *head.status / 100 == 2)
                    throw Exception("Undefined situation");
                head.complete = false;
                return head;
            }
            if (line->empty())
                break;
            std::size_t colon = line->find(':');
            if (colon == std::string::npos)
                continue;
            const auto& [name, value] = head.fields.emplace_back(Trim(std::string_view(*line).substr(0, colon)),
                Trim(std::string_view(*line).substr(colon + 1)));
            if (HttpText::EqualNoCase(name, "Set-Cookie"))
                setCookie(value);
        }
        if (!interim)
            return head;
    }
}

bool HttpResponseReader::Pass(std::uint64_t count, BodySink& sink)
{
    while (count > 0) {
        if (m_start == m_end) {
            std::span<std::uint8_t> room = sink.Room(static_cast<std::size_t>(std::min<std::uint64_t>(count, DirectReceiveSize)));
            if (!room.empty()) {
                std::size_t received = Receive(room);
                if (received == 0)
                    return false;
                sink.Commit(received);
                count -= received;
                continue;
            }
            if (Fill() == 0)
                return false;
        }
        std::size_t available = m_end - m_start;
        std::size_t taken = count < available ? static_cast<std::size_t>(count) : available;
        sink.Take(std::span<const std::uint8_t>(m_buffer.data() + m_start, taken));
        m_start += taken;
        count -= taken;
    }
    return true;
}

void HttpResponseReader::ReadChunks(BodySink& sink)
{
    for (;;) {
        std::optional<std::string> line = ReadLine();
        if (!line)
            return;
        std::optional<std::uint64_t> size = ChunkSize(*line);
        if (!size)
            return;
        if (*size == 0)
            break;
        if (!Pass(*size, sink) || !ReadLine())
            return;
    }
    // Trailer fields up to the empty line count as head.
    while (std::optional<std::string> trailer = ReadHeadLine()) {
        if (trailer->empty())
            return;
    }
}

void HttpResponseReader::ReadFramedBody(const HttpResponseHead& head, BodySink& sink)
{
    if (HasNoBody(head))
        return;
    std::optional<std::uint64_t> length = ContentLength(head);
    if (length && *length >= 1)
        Pass(*length, sink);
    else if (IsChunked(head))
        ReadChunks(sink);
    else if (!length)
        Pass(std::numeric_limits<std::uint64_t>::max(), sink);
}

namespace {

// A successful answer's body, into the bytes, up to the cap.
class StreamSink final : public HttpResponseReader::BodySink {
public:
    explicit StreamSink(GrowingBytes& stream) : m_stream(stream) { }

    void Take(std::span<const std::uint8_t> bytes) override
    {
        Count(bytes.size());
        if (!bytes.empty()) {
            std::memcpy(m_stream.Room(bytes.size()).data(), bytes.data(), bytes.size());
            m_stream.Commit(bytes.size());
        }
    }
    // One byte past the cap may arrive, so that a body of exactly the cap still succeeds.
    std::span<std::uint8_t> Room(std::size_t wanted) override
    {
        return m_stream.Room(std::min(wanted, HttpResponseReader::MaxBodySize + 1 - m_received));
    }
    void Commit(std::size_t count) override
    {
        Count(count);
        m_stream.Commit(count);
    }

private:
    void Count(std::size_t count)
    {
        if (count > HttpResponseReader::MaxBodySize - m_received)
            throw Exception("The answer's body exceeds 256 MiB.");
        m_received += count;
    }

    GrowingBytes& m_stream;
    std::size_t m_received { 0 };
};

class DiscardSink final : public HttpResponseReader::BodySink {
public:
    void Take(std::span<const std::uint8_t>) override { }
};

}

void HttpResponseReader::ReadBody(const HttpResponseHead& head, GrowingBytes& body)
{
    StreamSink sink(body);
    ReadFramedBody(head, sink);
}

void HttpResponseReader::DiscardBody(const HttpResponseHead& head)
{
    DiscardSink sink;
    m_waitLimit = FailingBodyWait;
    ReadFramedBody(head, sink);
    m_waitLimit.reset();
}
