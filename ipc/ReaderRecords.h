// The records that pass between the window process and its readers. Each is one message of their
// SOCK_SEQPACKET socket: a head of fixed form, then the text its head counts, and with it the
// descriptors its kind brings. The window process checks every length, number and descriptor of
// what a reader sends before it uses any of it. A body or a picture comes in a memory file that
// the reader lends (SealedMemory.h), by its number, and fills again once it is given back.
#pragma once

#include <cstddef>
#include <cstdint>

// The form of these records, from the program's version and this file's own text (CMake puts
// them together): a window and a reader of another form do not talk.
inline constexpr char RecordsVersion[] = CHARTULO_RECORDS_VERSION;

enum class RecordKind : std::uint32_t {
    // From the reader, once, when it starts: its version and what confines it.
    Hello = 1,
    // From the window: fetch an address over the connection handed along; the answer is Fetched.
    Get,
    // From the window: decode the PNG file handed along; the answer is Decoded.
    Decode,
    // From the window: a lent file is no longer mapped; no answer.
    GiveBack,
    Fetched,
    Decoded,
};

// The reader's first record. Its kind and version stand first in every version, so that a window
// tells a reader of another form by them alone. When the reader could not confine itself, it
// reads nothing, and the text says why; every request then fails with that text.
struct HelloRecord {
    RecordKind kind { RecordKind::Hello };
    char version[60] {};
    std::uint32_t confined { 0 };
    std::int32_t landlockVersion { 0 };
    std::uint32_t seccomp { 0 };
    std::uint64_t memoryLimit { 0 }; // bytes of address space; 0 for none
    std::uint32_t textLength { 0 };
};

// The address follows as its text; brings the connected socket. Whether https addresses are
// fetched over TLS is the reader's for its whole life, given as it starts.
struct GetRecord {
    RecordKind kind { RecordKind::Get };
    std::uint32_t urlLength { 0 };
};

// Brings the open file. An empty version text stands for the reader's own libpng's.
struct DecodeRecord {
    RecordKind kind { RecordKind::Decode };
    char libpngVersion[32] {};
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

// The picture, blended over white, as 24-bit rows (blue, green, red) of rowBytes each, in a lent
// memory file of at least height x rowBytes bytes; an empty picture (0 x 0) comes without one.
struct DecodedRecord {
    RecordKind kind { RecordKind::Decoded };
    std::uint32_t failed { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };
    std::int32_t rowBytes { 0 };
    std::uint32_t file { 0 };
    std::uint32_t textLength { 0 };
};

// The longest text a record carries: an address, or a reader's message (a status line is at most
// 16384 bytes).
inline constexpr std::size_t MaxRecordText = 60 * 1024;

// The most bytes a body may have: a longer one fails with a message that names the cap.
inline constexpr std::size_t MaxBodySize = std::size_t { 256 } << 20;
// The most pixels a picture may have (8192 x 8192 worth). The window shows pictures unscaled, so
// a larger one shows nothing more, while a small file could declare one whose pixels fill the
// memory: such a file is refused before anything of its size is allocated.
inline constexpr std::int64_t MaxPicturePixels = std::int64_t { 8192 } * 8192;
