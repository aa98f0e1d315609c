// The HTTP client's GET of a large body from a local server, against the floor of a plain
// socket loop reading the same answer from the same server until it closes. The loop that
// appends to a TMemoryStream shows what the stream's own growth costs, apart from the client.
#include "bench/RawSocketGet.h"
#include "platform/http/IdHTTP.h"
#include "platform/MemoryStream.h"
#include "testing/ScriptedServer.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

ScriptedServer& ServerFor(std::size_t bodySize)
{
    // One server per size for the whole run, so that building the answer is not measured.
    static std::map<std::size_t, std::unique_ptr<ScriptedServer>> servers;
    auto& server = servers[bodySize];
    if (!server) {
        std::vector<ScriptedReply> script;
        script.push_back({ ScriptedServer::OkAnswer(std::string(bodySize, 'p'), "Content-Type: image/png\r\n") });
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

// The floor: into one buffer that doubles in place (realloc), with no copy per piece.
void RawSocketGet(benchmark::State& state, std::size_t bodySize)
{
    ScriptedServer& server = ServerFor(bodySize);
    for (auto _ : state) {
        if (RawSocketGetAnswer(server.Port()) < bodySize)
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
