// The HTTP client's GET of a large body from a local server, against the floor of a plain
// socket loop reading the same answer from the same server until it closes. The loop that
// appends to a TMemoryStream shows what the stream's own growth costs, apart from the client.
#include "IdHTTP.h"
#include "MemoryStream.h"
#include "ScriptedServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ScriptedServer& ServerFor(std::size_t bodySize)
{
    // One server per size for the whole run, so that building the answer is not measured.
    static std::map<std::size_t, std::unique_ptr<ScriptedServer>> servers;
    auto& server = servers[bodySize];
    if (!server) {
        std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n";
        answer.append(bodySize, 'p');
        std::vector<ScriptedReply> script;
        script.push_back({ std::move(answer) });
        server = std::make_unique<ScriptedServer>(std::move(script));
    }
    return *server;
}

void IdHttpGet(benchmark::State& state, std::size_t bodySize)
{
    ScriptedServer& server = ServerFor(bodySize);
    const std::string url = server.Url("/chart.png");
    TIdHTTP client;
    for (auto _ : state) {
        TMemoryStream body;
        client.Get(url, body);
        client.Disconnect();
        if (body.Size() != bodySize)
            throw std::runtime_error("short body");
        benchmark::DoNotOptimize(body.Memory());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

// Connects, sends the request and hands every piece that arrives to receive(), which returns
// where the next piece goes, until the server closes. Returns the bytes received.
template <typename Receive>
std::size_t ReadUntilClose(std::uint16_t port, Receive&& receive)
{
    static const std::string request = "GET /chart.png HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("connect or send failed");
    std::size_t total = 0;
    std::span<char> space = receive(0);
    for (;;) {
        ssize_t received = ::recv(fd, space.data(), space.size(), 0);
        if (received <= 0)
            break;
        total += static_cast<std::size_t>(received);
        space = receive(static_cast<std::size_t>(received));
    }
    ::close(fd);
    return total;
}

// The floor: into one buffer that doubles in place (realloc), with no copy per piece.
void RawSocketGet(benchmark::State& state, std::size_t bodySize)
{
    ScriptedServer& server = ServerFor(bodySize);
    for (auto _ : state) {
        std::size_t capacity = 64 << 10;
        std::size_t used = 0;
        auto* buffer = static_cast<char*>(std::malloc(capacity));
        std::size_t total = ReadUntilClose(server.Port(), [&](std::size_t received) {
            used += received;
            if (capacity - used < (64 << 10))
                buffer = static_cast<char*>(std::realloc(buffer, capacity *= 2));
            return std::span<char>(buffer + used, capacity - used);
        });
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
        if (total < bodySize)
            throw std::runtime_error("short answer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

// The same loop through a 64 KiB buffer into a TMemoryStream, as the client stores a body.
void RawSocketGetIntoStream(benchmark::State& state, std::size_t bodySize)
{
    ScriptedServer& server = ServerFor(bodySize);
    std::vector<char> piece(64 << 10);
    for (auto _ : state) {
        TMemoryStream body;
        ReadUntilClose(server.Port(), [&](std::size_t received) {
            body.Write(piece.data(), received);
            return std::span<char>(piece);
        });
        benchmark::DoNotOptimize(body.Memory());
        if (body.Size() < bodySize)
            throw std::runtime_error("short answer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

} // namespace

BENCHMARK_CAPTURE(IdHttpGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGetIntoStream, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IdHttpGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGetIntoStream, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
