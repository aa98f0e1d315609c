// An HTTP server for tests on 127.0.0.1: it records every request's exact bytes and answers each
// connection with canned bytes, optionally in small pieces with pauses, then closes, resets or
// stalls the connection. As an https server it speaks TLS on every connection first, as its
// ScriptedTls settings say.
#pragma once

#include "testing/ScriptedTls.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the server does on one connection.
struct ScriptedReply {
    enum class Ending {
        Close, // closes the connection in the orderly way
        Reset, // aborts it, so that the peer sees a reset (SO_LINGER 0)
        Stall, // keeps it open and silent until the peer closes it or the server stops
    };

    std::string bytes;
    std::size_t pieceSize { 0 }; // 0 sends everything in one go
    std::chrono::milliseconds pause { 0 }; // before every piece after the first; ends if the peer closes
    Ending ending { Ending::Close };
    // Acts without reading the request first, as a server that gives up on a request at once
    // (in a script; a handler's reply comes after the request was read). Records "" as the request.
    bool beforeRequest { false };
};

class ScriptedServer {
public:
    // Chooses the reply from the request's bytes (its head; requests carry no body here).
    using Handler = std::function<ScriptedReply(const std::string& request)>;

    // Answers the connections in order with the script's replies; the last reply also answers
    // every further connection. An empty script closes every connection after its request.
    // Raises std::runtime_error when the TLS settings cannot be made.
    explicit ScriptedServer(std::vector<ScriptedReply> script, std::optional<ScriptedTls> tls = std::nullopt);
    explicit ScriptedServer(Handler handler, std::optional<ScriptedTls> tls = std::nullopt);
    // The target of a request: what its first line has between the method and the version.
    static std::string TargetOf(const std::string& request);
    // An HTTP/1.0 200 answer with the body and its Content-Length, the head lines (each ending in
    // CR LF) before that.
    static std::string OkAnswer(const std::string& body, const std::string& headLines = "");
    // A handler that answers by the request's target; other targets get the empty 200 answer
    // unless otherwise is given.
    static Handler ByTarget(std::map<std::string, std::string> answers, std::string otherwise = OkAnswer(""));
    // Stops serving, ending a stalled connection or a pause, and joins the server thread.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>", or "https://" for a TLS server, followed by the target.
    std::string Url(const std::string& target = "/") const;
    // The bytes of every request received so far, one entry per connection, in order.
    std::vector<std::string> Requests() const;
    // How the handshake of every connection went, in order; none for a plain server.
    std::vector<TlsHandshakeRecord> Handshakes() const;
    // Waits until the server has been through this many handshakes, finished, failed or cut
    // short; false when fewer have after the limit.
    bool HandshakesArrived(std::size_t count, std::chrono::milliseconds limit) const;
    // Waits until this many requests have arrived; false when fewer have after the limit.
    bool RequestsArrived(std::size_t count, std::chrono::milliseconds limit) const;
    // Waits until the server is done with every connection it has taken so far (a stalled one
    // once the peer has closed it); false when one is still open after the limit.
    bool ConnectionsEnded(std::chrono::milliseconds limit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
