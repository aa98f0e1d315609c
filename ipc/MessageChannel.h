// Messages of a SOCK_SEQPACKET socket with the descriptors they carry (SCM_RIGHTS), and records of
// fixed form put into and taken out of them: what the program's processes say to each other.
#pragma once

#include "platform/FileDescriptor.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct Message {
    std::vector<std::byte> bytes;
    std::vector<FileDescriptor> descriptors;
};

// Sends the bytes and the descriptors as one message, without SIGPIPE; false with errno when it
// cannot (EAGAIN while the socket of a sender that does not block is full).
bool SendMessage(int socket, std::span<const std::byte> bytes, std::span<const int> descriptors = {});

// The next message, waiting as the socket does. nullopt with errno: 0 when the peer has gone,
// EAGAIN when a socket that does not block has none yet, EMSGSIZE when the message was longer than
// maxBytes or brought more than maxDescriptors (those it brought are closed), or the system's.
std::optional<Message> ReceiveMessage(int socket, std::size_t maxBytes, std::size_t maxDescriptors);

// A record's head with its text after it.
template <typename Head>
std::vector<std::byte> RecordBytes(const Head& head, std::string_view text = {})
{
    std::vector<std::byte> bytes(sizeof head + text.size());
    std::memcpy(bytes.data(), &head, sizeof head);
    if (!text.empty())
        std::memcpy(bytes.data() + sizeof head, text.data(), text.size());
    return bytes;
}

// The message's head when the message is at least as long as the head and of the head's kind.
template <typename Head>
std::optional<Head> HeadOf(const Message& message)
{
    Head head {};
    if (message.bytes.size() < sizeof head)
        return std::nullopt;
    std::memcpy(&head, message.bytes.data(), sizeof head);
    if (head.kind != Head {}.kind)
        return std::nullopt;
    return head;
}

// What follows the head of that kind.
template <typename Head>
std::string_view TextAfter(const Message& message)
{
    return { reinterpret_cast<const char*>(message.bytes.data()) + sizeof(Head), message.bytes.size() - sizeof(Head) };
}
