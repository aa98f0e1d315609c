// The HTTP client's GET over TLS from a local TLS server, against the floor of a plain SSL_read
// loop over the same server; both resume the session of their last connection, as the program
// does between its GETs. And one connection's handshake, for a GET of an empty answer, with the
// session kept from the last connection to the server against one without: read
// TlsHandshake/resumed beside TlsHandshake/full.
#include "bench/RawTlsGet.h"
#include "platform/http/IdHTTP.h"
#include "platform/MemoryStream.h"
#include "testing/LoopbackTls.h"
#include "testing/ScriptedServer.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The test authority, trusted for the whole run.
const LoopbackTls& Tls()
{
    static const LoopbackTls tls;
    return tls;
}

// A TLS server on 127.0.0.1 answering every GET with the answer.
std::unique_ptr<ScriptedServer> TlsServer(const std::string& answer)
{
    return std::make_unique<ScriptedServer>(std::vector<ScriptedReply> { { answer } }, Tls().Server());
}

ScriptedServer& ServerFor(std::size_t bodySize)
{
    // One server per size for the whole run, so that building the answer is not measured.
    static std::map<std::size_t, std::unique_ptr<ScriptedServer>> servers;
    auto& server = servers[bodySize];
    if (!server)
        server = TlsServer(ScriptedServer::OkAnswer(std::string(bodySize, 'p'), "Content-Type: image/png\r\n"));
    return *server;
}

void Fetch(TIdHTTP& client, const std::string& url, std::size_t bodySize)
{
    TMemoryStream body;
    client.Get(url, body);
    client.Disconnect();
    if (body.Size() != bodySize)
        throw std::runtime_error("short body");
    benchmark::DoNotOptimize(body.Memory());
}

void IdHttpsGet(benchmark::State& state, std::size_t bodySize)
{
    const std::string url = ServerFor(bodySize).Url("/chart.png");
    TIdHTTP client;
    client.EnableHttps();
    for (auto _ : state)
        Fetch(client, url, bodySize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

void RawTlsGet(benchmark::State& state, std::size_t bodySize)
{
    const std::uint16_t port = ServerFor(bodySize).Port();
    RawTlsClient client;
    for (auto _ : state) {
        if (client.Get(port) < bodySize)
            throw std::runtime_error("short answer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

// Full: two servers in turn, so that the session the client kept is never the one of the server
// it connects to.
void TlsHandshake(benchmark::State& state, bool resumed)
{
    static const std::unique_ptr<ScriptedServer> servers[] = { TlsServer(ScriptedServer::OkAnswer("")),
        TlsServer(ScriptedServer::OkAnswer("")) };
    TIdHTTP client;
    client.EnableHttps();
    Fetch(client, servers[0]->Url(), 0);
    std::size_t next = 1;
    for (auto _ : state) {
        Fetch(client, servers[resumed ? 0 : next]->Url(), 0);
        next = 1 - next;
    }
}

} // namespace

BENCHMARK_CAPTURE(IdHttpsGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawTlsGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IdHttpsGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawTlsGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TlsHandshake, full, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TlsHandshake, resumed, true)->Unit(benchmark::kMillisecond);
