/*
 * Carries one message at a time over a socket, its bytes together with open descriptors as
 * SCM_RIGHTS control data. The receiving side takes arriving descriptors into owning objects
 * before it judges the message, so that refusing it closes them. Both directions start again when
 * a signal interrupts the call.
 */
#include "ipc/MessageChannel.h"

#include <cerrno>
#include <memory>

#include <sys/socket.h>

bool SendMessage(int socket, std::span<const std::byte> bytes, std::span<const int> descriptors)
{
    iovec data { const_cast<std::byte*>(bytes.data()), bytes.size() };
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    std::vector<std::byte> control(CMSG_SPACE(descriptors.size_bytes()));
    if (!descriptors.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(descriptors.size_bytes());
        std::memcpy(CMSG_DATA(rights), descriptors.data(), descriptors.size_bytes());
    }
    for (;;) {
        if (::sendmsg(socket, &message, MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

std::optional<Message> ReceiveMessage(int socket, std::size_t maxBytes, std::size_t maxDescriptors)
{
    Message received;
    // One byte more than allowed, so that a longer message shows; not cleared first, for most
    // messages are a small part of it and only what arrives is kept.
    const std::size_t room = maxBytes + 1;
    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(room);
    iovec data { buffer.get(), room };
    std::vector<std::byte> control(CMSG_SPACE(sizeof(int) * maxDescriptors));
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t length = -1;
    do
        length = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (length < 0 && errno == EINTR);
    if (length < 0)
        return std::nullopt;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the control header too: with a 16-byte header, a cmsg_len of 24 leaves 8
        // bytes, two descriptors.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            // Copied bytewise, since CMSG_DATA need not be aligned for an int.
            std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
            received.descriptors.emplace_back(descriptor);
        }
    }
    // A closed peer reads as length 0; an empty message without descriptors looks the same and
    // ends the conversation too.
    if (length == 0 && received.descriptors.empty()) {
        errno = 0;
        return std::nullopt;
    }
    // The count needs its own check, for CMSG_SPACE rounds up: with 8-byte alignment, room for one
    // descriptor holds two, and the second arrives without MSG_CTRUNC.
    if (static_cast<std::size_t>(length) > maxBytes || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        || received.descriptors.size() > maxDescriptors) {
        errno = EMSGSIZE;
        return std::nullopt;
    }
    received.bytes.assign(buffer.get(), buffer.get() + length);
    return received;
}
