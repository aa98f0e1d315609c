/*
 * Runs GETs through a second process that lives as long as the getter. The constructor starts it
 * with one end of a socket pair; each Get() connects, sends the connected socket over that link,
 * waits for the one answer and maps the memory file that comes with it.
 */
#include "bench/HandedGet.h"

#include "ipc/MessageChannel.h"
#include "platform/LoopbackListener.h"
#include "platform/System.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>

HandedGetter::HandedGetter(HandedTransport transport) : m_transport(transport)
{
    int ends[2] = { -1, -1 };
    // SOCK_SEQPACKET keeps message boundaries, so one receive takes one whole record.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        System::ThrowError("socketpair");
    m_link = FileDescriptor(ends[0]);
    // Closed here when the constructor ends, which leaves the child's copy as the only other end:
    // its exit then shows as a closed link.
    const FileDescriptor theirs(ends[1]);
    const FileDescriptor program = System::Open(CHARTULO_BENCH_HANDED, O_PATH);
    const int handed = theirs.Get();
    extern char** environ;
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    // The socket end goes fourth, after 0, 1 and 2, since the child reads its link from descriptor
    // 3.
    m_process = SpawnedProcess::Start(program.Get(), { "chartulo-bench-handed" }, environment, { 0, 1, 2, std::span(&handed, 1) });
    if (!m_process)
        System::ThrowError("start chartulo-bench-handed");
}

std::size_t HandedGetter::Get(std::uint16_t port)
{
    const FileDescriptor socket = ConnectToLoopback(port);
    const HandedRequest request { m_transport, port };
    const int handed = socket.Get();
    if (!SendMessage(m_link.Get(), RecordBytes(request), std::span(&handed, 1)))
        System::ThrowError("send to chartulo-bench-handed");
    const std::optional<Message> message = ReceiveMessage(m_link.Get(), sizeof(HandedAnswer), 1);
    HandedAnswer answer {};
    // An answer without its descriptor means that no body was lent.
    if (!message || message->bytes.size() != sizeof answer || message->descriptors.size() != 1)
        throw std::runtime_error("chartulo-bench-handed failed its GET");
    std::memcpy(&answer, message->bytes.data(), sizeof answer);
    const std::optional<SealedMapping> body = m_mappings.View(message->descriptors[0].Get(), answer.size, {});
    if (!body)
        throw std::runtime_error("chartulo-bench-handed lent no body");
    benchmark::DoNotOptimize(body->Data());
    return body->Size();
}
