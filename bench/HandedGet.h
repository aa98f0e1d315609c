// The floor of the program's design itself for a GET: the same read loop as RawSocketGet's or
// RawTlsGet's, run in a second process (chartulo-bench-handed) that is handed the connected socket
// and lends the body back in a memory file it fills again at each GET, which this side keeps
// mapped, as the program's reader and window do. What handing a GET to another process costs at
// the least, with nothing of the program's own protocol or checks.
#pragma once

#include "ipc/LentFileMappings.h"
#include "platform/FileDescriptor.h"
#include "platform/SpawnedProcess.h"

#include <cstddef>
#include <cstdint>
#include <optional>

enum class HandedTransport : char { Plain = 'p', Tls = 't' };

class HandedGetter {
public:
    // Starts the second process; over TLS it trusts what the environment's trust store holds
    // by then.
    explicit HandedGetter(HandedTransport transport);
    HandedGetter(const HandedGetter&) = delete;
    HandedGetter& operator=(const HandedGetter&) = delete;

    // GET /chart.png from 127.0.0.1 at the port: connects here, hands the socket over and reads
    // the body lent back; returns its size. Throws std::runtime_error when the other side fails.
    std::size_t Get(std::uint16_t port);

private:
    HandedTransport m_transport;
    FileDescriptor m_link;
    std::optional<SpawnedProcess> m_process;
    LentFileMappings m_mappings;
};

// What passes between the two, one message each way: the request with the connected socket, and
// the answer with the memory file (none when the GET failed).
struct HandedRequest {
    HandedTransport transport;
    std::uint16_t port;
};
struct HandedAnswer {
    std::uint64_t size;
};
