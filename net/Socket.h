// A connected TCP socket that owns its descriptor from the moment it exists, so every way out
// closes it. Failures raise the socket error messages of SocketError.h. Every wait of a socket
// ends at once with EAbort when the program is asked to terminate (TerminationRequest.h).
#pragma once

#include "net/Connection.h"
#include "net/HostLookup.h"
#include "platform/FileDescriptor.h"
#include "platform/System.h"

#include <string>
#include <string_view>
#include <utility>

class Socket final : public Connection {
public:
    // Connects to the first of the host's addresses that accepts, with no time limit beyond the
    // system's own; when none does, raises the error of the last attempt.
    static Socket Connect(HostLookup lookup, const std::string& host, std::uint16_t port);

    Socket() = default;
    // A connected socket that another process made and handed over.
    explicit Socket(FileDescriptor fd) : m_fd(std::move(fd)) { }

    bool IsOpen() const { return m_fd.IsOpen(); }
    void Close() noexcept { m_fd.Close(); }
    // The descriptor, for a layer that talks over the socket (TLS); the socket keeps owning it.
    int Descriptor() const { return m_fd.Get(); }
    // Gives the descriptor up, to hand the connection over to another process.
    FileDescriptor Release() { return std::move(m_fd); }
    // Waits until the socket is ready for the poll events; false when the deadline passes first.
    // Raises EAbort when the program is asked to terminate meanwhile.
    bool WaitUntilReady(short events, System::Deadline deadline) const;

    void SendAll(std::string_view bytes) override;
    std::size_t ReceiveSome(std::span<std::uint8_t> buffer) override;
    std::optional<std::size_t> ReceiveSomeWithin(std::span<std::uint8_t> buffer,
        std::chrono::milliseconds limit) override;

private:
    FileDescriptor m_fd;
};
