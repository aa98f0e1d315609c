// The records between the window process and the file keepers: one message of a SOCK_SEQPACKET
// socket pair each, a head of fixed form and the text its head counts, with at most one
// descriptor. The window asks for an operation on one of the files the keepers were made for, by
// its place in their list, and never sends a name; a keeper answers with an error number (0 when
// it went through), the message of a failure, and the descriptor the operation gives.
#pragma once

#include <cstddef>
#include <cstdint>

enum class KeeperOperation : std::uint32_t {
    BeginWriting = 1, // answered with the descriptor to write the new bytes into
    FinishWriting,    // the bytes written take the file's place
    AbandonWriting,   // no answer: what was written goes, the file stays as it was
    OpenToRead,       // answered with the file opened for reading
    AnotherKeeper,    // to the keepers' maker: answered with the link to a new keeper
};

struct KeeperRequest {
    std::uint32_t kind { 0x4B524551 };
    KeeperOperation operation {};
    std::uint32_t file { 0 };
};

// Also the maker's first record, its hello: 0 when it is confined, which brings the link to the
// first keeper, or the error and why not.
struct KeeperAnswer {
    std::uint32_t kind { 0x4B414E53 };
    std::int32_t error { 0 };
    std::uint32_t textLength { 0 };
};

inline constexpr std::size_t MaxKeeperText = 8192;
