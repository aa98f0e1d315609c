// The HTTP client's GET of a large body from a local server, against two floors: a plain socket
// loop reading the same answer from the same server until it closes, in this process, and the
// same loop in a second process that is handed the connected socket and lends the body back
// (HandedGet.h), the least that the program's design, a reader apart from the window, can cost.
// Every floor fills memory kept from one GET to the next, as the program's reader does. The loop
// that appends to a TMemoryStream shows what the stream's own growth costs, apart from the client.
// Over TLS, the client against the same two floors with a plain SSL_read loop over the same local
// TLS server; all take the client's TLS context and resume the session of their last connection,
// kept the same way (TlsClient.h), as the program does between its GETs. And
// one connection's handshake, for a GET of an empty answer, with the session kept from the last
// connection to the server against one without: read TlsHandshake/resumed beside
// TlsHandshake/full.
#include "bench/HandedGet.h"
#include "bench/RawSocketGet.h"
#include "bench/RawTlsGet.h"
#include "platform/LoopbackListener.h"
#include "reader/http/TlsClient.h"
#include "reader/http/TlsTrust.h"
#include "testing/LoopbackTls.h"
#include "testing/ScriptedServer.h"
#include "window/IdHTTP.h"
#include "window/vcl/MemoryStream.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

enum class Transport { Plain, Tls };

// The test authority, trusted for the whole run.
const LoopbackTls& Tls()
{
    static const LoopbackTls tls;
    return tls;
}

// A server on 127.0.0.1 answering every GET with the answer.
std::unique_ptr<ScriptedServer> Server(const std::string& answer, Transport transport)
{
    std::optional<ScriptedTls> tls;
    if (transport == Transport::Tls)
        tls = Tls().Server();
    return std::make_unique<ScriptedServer>(std::vector<ScriptedReply> { { answer } }, tls);
}

ScriptedServer& ServerFor(std::size_t bodySize, Transport transport = Transport::Plain)
{
    // One server per size for the whole run, so that building the answer is not measured.
    static std::map<std::pair<std::size_t, Transport>, std::unique_ptr<ScriptedServer>> servers;
    auto& server = servers[{ bodySize, transport }];
    if (!server)
        server = Server(ScriptedServer::OkAnswer(std::string(bodySize, 'p'), "Content-Type: image/png\r\n"), transport);
    return *server;
}

// A client as the program's --https makes it.
struct HttpsClient : TIdHTTP {
    HttpsClient() { EnableHttps(); }
};

void Fetch(TIdHTTP& client, const std::string& url, std::size_t bodySize)
{
    TMemoryStream body;
    client.Get(url, body);
    client.Disconnect();
    if (body.Size() != bodySize)
        throw std::runtime_error("short body");
    benchmark::DoNotOptimize(body.Memory());
}

void IdHttpGet(benchmark::State& state, std::size_t bodySize)
{
    const std::string url = ServerFor(bodySize).Url("/chart.png");
    TIdHTTP client;
    for (auto _ : state)
        Fetch(client, url, bodySize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

// The floor: into one buffer that doubles in place (realloc), with no copy per piece, filled
// again by the next GET.
void RawSocketGet(benchmark::State& state, std::size_t bodySize)
{
    ScriptedServer& server = ServerFor(bodySize);
    GrowingBuffer buffer;
    for (auto _ : state) {
        if (RawSocketGetAnswer(server.Port(), buffer) < bodySize)
            throw std::runtime_error("short answer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

// The floor of the design: the same loop in a second process, handed the socket.
void HandedGet(benchmark::State& state, std::size_t bodySize, Transport transport)
{
    ScriptedServer& server = ServerFor(bodySize, transport);
    HandedGetter getter(transport == Transport::Tls ? HandedTransport::Tls : HandedTransport::Plain);
    for (auto _ : state) {
        if (getter.Get(server.Port()) < bodySize)
            throw std::runtime_error("short answer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

void HandedSocketGet(benchmark::State& state, std::size_t bodySize)
{
    HandedGet(state, bodySize, Transport::Plain);
}

void HandedTlsGet(benchmark::State& state, std::size_t bodySize)
{
    HandedGet(state, bodySize, Transport::Tls);
}

// The same loop through a 64 KiB buffer into a TMemoryStream, as the client stores a body.
void RawSocketGetIntoStream(benchmark::State& state, std::size_t bodySize)
{
    ScriptedServer& server = ServerFor(bodySize);
    std::vector<char> piece(64 << 10);
    for (auto _ : state) {
        TMemoryStream body;
        const FileDescriptor socket = ConnectToLoopback(server.Port());
        ReadAnswer(socket.Get(), [&](std::size_t received) {
            body.Write(piece.data(), received);
            return std::span<char>(piece);
        });
        benchmark::DoNotOptimize(body.Memory());
        if (body.Size() < bodySize)
            throw std::runtime_error("short answer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

void IdHttpsGet(benchmark::State& state, std::size_t bodySize)
{
    const std::string url = ServerFor(bodySize, Transport::Tls).Url("/chart.png");
    HttpsClient client;
    for (auto _ : state)
        Fetch(client, url, bodySize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

void RawTlsGet(benchmark::State& state, std::size_t bodySize)
{
    const std::uint16_t port = ServerFor(bodySize, Transport::Tls).Port();
    const TlsTrust trust;
    TlsClient client(trust);
    GrowingBuffer buffer;
    for (auto _ : state) {
        const FileDescriptor socket = ConnectToLoopback(port);
        buffer.Restart();
        if (ReadTlsAnswer(client, socket.Get(), port, [&](std::size_t received) { return buffer.Next(received); }) < bodySize)
            throw std::runtime_error("short answer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodySize));
}

// Full: two servers in turn, so that the session the client kept is never the one of the server
// it connects to.
void TlsHandshake(benchmark::State& state, bool resumed)
{
    static const std::unique_ptr<ScriptedServer> servers[] = { Server(ScriptedServer::OkAnswer(""), Transport::Tls),
        Server(ScriptedServer::OkAnswer(""), Transport::Tls) };
    HttpsClient client;
    Fetch(client, servers[0]->Url(), 0);
    std::size_t next = 1;
    for (auto _ : state) {
        Fetch(client, servers[resumed ? 0 : next]->Url(), 0);
        next = 1 - next;
    }
}

} // namespace

BENCHMARK_CAPTURE(IdHttpGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGetIntoStream, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandedSocketGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IdHttpGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawSocketGetIntoStream, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandedSocketGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IdHttpsGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawTlsGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandedTlsGet, 1MiB, std::size_t { 1 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IdHttpsGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RawTlsGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HandedTlsGet, 64MiB, std::size_t { 64 } << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TlsHandshake, full, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TlsHandshake, resumed, true)->Unit(benchmark::kMillisecond);
