// The records that pass between the window process and its reader. Each is one message of their
// SOCK_SEQPACKET socket: a head of fixed form, then the text its head counts, and with it the
// descriptors its kind brings. The window process checks every length, number and descriptor of
// what the reader sends before it uses any of it. A body or a picture comes in a memory file that
// the reader lends (SealedMemory.h), by its number, and fills again once it is given back.
#pragma once

#include <cstddef>
#include <cstdint>

enum class RecordKind : std::uint32_t {
    // From the reader, once, when it starts: what confines it.
    Hello = 1,
    // From the window: fetch an address over the connection handed along; the answer is Fetched.
    Get,
    // From the window: decode the PNG file handed along; the answer is Decoded.
    Decode,
    // From the window: a client is gone, its session with it; no answer.
    Forget,
    // From the window: a lent file is no longer mapped; no answer.
    GiveBack,
    Fetched,
    Decoded,
};

// The reader's first record. When it could not confine itself, it reads nothing, and the text says
// why; every request then fails with that text.
struct HelloRecord {
    RecordKind kind { RecordKind::Hello };
    std::uint32_t confined { 0 };
    std::int32_t landlockVersion { 0 };
    std::uint32_t seccomp { 0 };
    std::uint64_t memoryLimit { 0 }; // bytes of address space; 0 for none
    std::uint32_t textLength { 0 };
};

// Brings the connected socket, and, when the address is longer than InlineUrl, a sealed memory
// file holding it in place of the text.
struct GetRecord {
    RecordKind kind { RecordKind::Get };
    std::uint32_t session { 0 }; // the client whose cookies, answer to a 401 and TLS session apply
    std::uint32_t https { 0 };   // the client fetches https addresses over TLS
    std::uint32_t urlInFile { 0 };
    std::uint64_t urlLength { 0 };
};

// Brings the open file, and, when the picture is to be painted over one, the backdrop's pixels
// (24-bit rows as a bitmap has them) in a sealed memory file.
struct DecodeRecord {
    RecordKind kind { RecordKind::Decode };
    std::int32_t backdropWidth { 0 };
    std::int32_t backdropHeight { 0 };
    std::int32_t backdropRowBytes { 0 };
    char libpngVersion[32] {};
};

struct ForgetRecord {
    RecordKind kind { RecordKind::Forget };
    std::uint32_t session { 0 };
};

struct GiveBackRecord {
    RecordKind kind { RecordKind::GiveBack };
    std::uint32_t file { 0 };
};

// A failure's text is the message the user sees. A body of one byte or more comes in a lent
// memory file of at least bodySize bytes.
struct FetchedRecord {
    RecordKind kind { RecordKind::Fetched };
    std::uint32_t failed { 0 };
    std::uint64_t bodySize { 0 };
    std::uint32_t file { 0 };
    std::uint32_t textLength { 0 };
};

// The picture, blended, as 24-bit rows (blue, green, red) of rowBytes each, in a lent memory file
// of at least height x rowBytes bytes; an empty picture (0 x 0) comes without one.
struct DecodedRecord {
    RecordKind kind { RecordKind::Decoded };
    std::uint32_t failed { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };
    std::int32_t rowBytes { 0 };
    std::uint32_t file { 0 };
    std::uint32_t textLength { 0 };
};

// The longest text that travels in the record itself; a longer address travels in a memory file.
// The reader's texts are shorter: a status line is at most 16384 bytes.
inline constexpr std::size_t InlineText = 60 * 1024;
