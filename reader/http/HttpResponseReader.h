// Reads an HTTP answer from a connection: the head (passing over interim 100 answers) and the
// body by its framing, with caps that keep a hostile server from exhausting memory.
#pragma once

#include "ipc/ReaderRecords.h"

#include "reader/http/HttpResponseHead.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

class ByteSource;
class GrowingBytes;

class HttpResponseReader {
public:
    static constexpr std::size_t MaxLineLength = 16384;
    static constexpr std::size_t MaxHeadSize = std::size_t { 1 } << 20;
    static constexpr std::size_t MaxBodySize = ::MaxBodySize;
    static constexpr std::chrono::milliseconds FailingBodyWait { 2000 };
    // Room for the longest head line, and reads large enough to keep a big body cheap.
    static constexpr std::size_t BufferSize = std::size_t { 64 } << 10;
    using Buffer = std::array<std::uint8_t, BufferSize>;
    // The most a body may take in one receive straight into its stream.
    static constexpr std::size_t DirectReceiveSize = std::size_t { 1 } << 20;

    // The buffer is the caller's, so that a client can keep one for all its answers instead of
    // taking fresh memory for each.
    HttpResponseReader(ByteSource& source, Buffer& buffer);

    // Receives each "Set-Cookie" value as soon as its line is read.
    using CookieSink = std::function<void(const std::string& setCookieValue)>;

    // Raises "Connection Closed Gracefully." when the connection closes before a complete status
    // line, "Undefined situation" when it closes inside the head of a 2xx answer, "Max line
    // length exceeded." for a longer line, and a message naming the cap for an endless head.
    // Every "Set-Cookie" line read goes to setCookie at once, those of the interim answers and of
    // a head that then fails included, so that none is lost.
    HttpResponseHead ReadHead(const CookieSink& setCookie);
    // Appends the body of a successful answer, waiting without limit; a body cut short by a
    // close is kept as it is. A body above MaxBodySize raises a message naming the cap.
    void ReadBody(const HttpResponseHead& head, GrowingBytes& body);
    // Reads a failing answer's body and drops it; raises "Read Timeout" when nothing arrives for
    // FailingBodyWait.
    void DiscardBody(const HttpResponseHead& head);

    // Where a body's bytes go: handed over from the reader's buffer, or, where the sink offers
    // room, received straight into it, so that a large body is not copied once more.
    class BodySink {
    public:
        virtual void Take(std::span<const std::uint8_t> bytes) = 0;
        virtual std::span<std::uint8_t> Room(std::size_t) { return {}; }
        virtual void Commit(std::size_t) { }

    protected:
        ~BodySink() = default;
    };

private:
    std::size_t Receive(std::span<std::uint8_t> free);
    std::size_t Fill();
    std::optional<std::string> ReadLine();
    std::optional<std::string> ReadHeadLine();
    bool Pass(std::uint64_t count, BodySink& sink);
    void ReadFramedBody(const HttpResponseHead& head, BodySink& sink);
    void ReadChunks(BodySink& sink);

    ByteSource& m_source;
    Buffer& m_buffer; // received bytes not yet taken are [m_start, m_end)
    std::size_t m_start { 0 };
    std::size_t m_end { 0 };
    std::size_t m_headSize { 0 };
    std::optional<std::chrono::milliseconds> m_waitLimit;
};
