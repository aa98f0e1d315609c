/*
 * Serves scripted or computed replies over loopback from one background thread. Run takes a
 * connection and hands it to Serve, which makes the TLS handshake if there is one, reads and
 * records the request, sends the reply and ends the connection. Connections are served strictly
 * one after another, so a stalled one holds up those behind it. Every wait on a socket goes
 * through WaitFor, which also watches the wake descriptor; that is how the destructor can
 * interrupt the thread wherever it waits. The test's thread learns of progress through the mutex
 * and the condition variable.
 */
#include "testing/ScriptedServer.h"

#include "platform/LoopbackListener.h"
#include "platform/System.h"
#include "testing/ServedConnection.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <sys/eventfd.h>
#include <sys/socket.h>

namespace {

// The end of a request's head: the empty line.
constexpr std::string_view HeadEnd = "\r\n\r\n";

// Does not own the socket: Serve's FileDescriptor closes it, after this object is gone.
class PlainConnection final : public ServedConnection {
public:
    PlainConnection(int socket, Wait wait) : m_socket(socket), m_wait(std::move(wait)) { }

    std::size_t ReceiveSome(std::span<char> buffer) override
    {
        for (;;) {
            if (!m_wait(POLLIN))
                return 0;
            const ssize_t received = System::Receive(m_socket, std::as_writable_bytes(buffer));
            // EAGAIN means that the socket had nothing to read after all, so the wait starts
            // again. An end of stream and any other error both come out as 0.
            if (received >= 0 || errno != EAGAIN)
                return received > 0 ? static_cast<std::size_t>(received) : 0;
        }
    }

    bool SendAll(std::string_view bytes) override
    {
        return System::SendAll(m_socket, System::Bytes(bytes), [this] { return m_wait(POLLOUT); });
    }

private:
    int m_socket;
    Wait m_wait;
};

} // namespace

struct ScriptedServer::Impl {
    std::vector<ScriptedReply> script;
    Handler handler;
    std::unique_ptr<ScriptedTlsContext> tls;
    FileDescriptor listener;
    FileDescriptor wake; // readable once the server is to stop
    std::uint16_t port { 0 };
    // Guards the records, the two counters and `running`. The script, handler, TLS context,
    // descriptors and port are set before the thread starts and stay unchanged while it runs, so
    // they are read without it.
    mutable std::mutex mutex;
    // The thread runs, a handshake or a request has arrived, or a connection ended.
    mutable std::condition_variable changed;
    std::vector<std::string> requests;
    std::vector<TlsHandshakeRecord> handshakes;
    std::size_t connections { 0 }; // taken so far
    std::size_t endedConnections { 0 };
    bool running { false }; // the thread has started and waits for connections
    std::thread thread;

    void Start(std::optional<ScriptedTls> settings);
    void Run();
    void Serve(FileDescriptor socket);
    // Waits until fd shows one of the events or the server is told to stop; false when stopping.
    // Without a deadline it waits without limit; at the deadline it returns true.
    bool WaitFor(int fd, short events, System::Deadline deadline) const;
    bool ReadRequest(ServedConnection& connection, std::string& request) const;
    // Waits out a pause in a reply; false when the server stops or the peer closes meanwhile.
    bool Pause(int fd, std::chrono::milliseconds pause) const;
    bool SendReply(int fd, ServedConnection& connection, const ScriptedReply& reply) const;
    // Ends the connection as the reply says; an orderly close goes through the connection, when
    // there is one.
    void End(int fd, ServedConnection* connection, ScriptedReply::Ending ending) const;
    void WaitForPeerClose(int fd) const;
    void Record(std::string request);
    void Record(TlsHandshakeRecord handshake);
};

void ScriptedServer::Impl::Start(std::optional<ScriptedTls> settings)
{
    if (settings)
        tls = std::make_unique<ScriptedTlsContext>(*settings);
    LoopbackListener loopback = ListenOnLoopback();
    listener = std::move(loopback.socket);
    port = loopback.port;
    // Must exist before the thread does, since each WaitFor polls it.
    wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.IsOpen())
        System::ThrowError("eventfd");
    thread = std::thread([this] { Run(); });
    // A test may fork as soon as the server is made: a thread still starting then may hold a lock
    // of the allocator (AddressSanitizer's takes none of them around fork), which the child would
    // wait for without end.
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return running; });
}

void ScriptedServer::Impl::Run()
{
    {
        std::lock_guard lock(mutex);
        running = true;
    }
    changed.notify_all();
    // Ends only when the server is stopped or the poll fails; with no deadline there is no
    // timeout.
    while (WaitFor(listener.Get(), POLLIN, std::nullopt)) {
        FileDescriptor connection = System::Accept(listener.Get(), SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (!connection.IsOpen())
            continue;
        Serve(std::move(connection));
        // Serve has closed the socket by now, so a connection counts as ended only once its
        // descriptor is gone.
        std::lock_guard lock(mutex);
        ++endedConnections;
        changed.notify_all();
    }
}

bool ScriptedServer::Impl::WaitFor(int fd, short events, System::Deadline deadline) const
{
    pollfd fds[2] = { { fd, events, 0 }, { wake.Get(), POLLIN, 0 } };
    // A timeout makes Poll return 0 and so counts as true. The stop signal wins even when fd is
    // ready at the same moment.
    return System::Poll(fds, deadline) >= 0 && (fds[1].revents & POLLIN) == 0;
}

void ScriptedServer::Impl::Serve(FileDescriptor socket)
{
    static const ScriptedReply closeAfterRequest {};
    const ScriptedReply* reply = &closeAfterRequest;
    std::size_t number = 0;
    {
        std::lock_guard lock(mutex);
        // Counted on taking, before anything is served, so that ConnectionsEnded sees a difference
        // from endedConnections for as long as this connection is open.
        number = connections++;
    }
    // With two replies, connection 0 gets script[0], connection 1 gets script[1], and connection 5
    // gets script[min(5, 1)], again the last. With an empty script, as in a server with a handler,
    // the default reply stands for now.
    if (!script.empty())
        reply = &script[std::min(number, script.size() - 1)];

    const int fd = socket.Get();
    ServedConnection::Wait wait = [this, fd](short events) { return WaitFor(fd, events, std::nullopt); };
    std::unique_ptr<ServedConnection> connection;
    if (tls) {
        TlsHandshakeRecord handshake;
        connection = tls->Accept(fd, wait, handshake);
        // Recorded whether or not it succeeded, so that HandshakesArrived counts failed ones too.
        Record(std::move(handshake));
        // A handshake that failed or was cut ends the connection as the reply would.
        if (!connection)
            return End(fd, nullptr, reply->ending);
    } else {
        connection = std::make_unique<PlainConnection>(fd, std::move(wait));
    }

    // Declared out here because `reply` may point to it until the connection has ended.
    ScriptedReply handled;
    if (!reply->beforeRequest) {
        std::string request;
        bool complete = ReadRequest(*connection, request);
        // A request cut short is recorded as well, with the bytes that came. It gets no reply, and
        // the socket is just closed, whatever ending the script names.
        Record(request);
        if (!complete)
            return;
        if (handler) {
            handled = handler(request);
            reply = &handled;
        }
    } else {
        Record(std::string());
    }

    // When sending fails or the server stops, the ending is skipped and the socket simply closes
    // on return.
    if (SendReply(fd, *connection, *reply))
        End(fd, connection.get(), reply->ending);
}

void ScriptedServer::Impl::End(int fd, ServedConnection* connection, ScriptedReply::Ending ending) const
{
    switch (ending) {
    case ScriptedReply::Ending::Close:
        if (connection)
            connection->EndOrderly();
        break;
    case ScriptedReply::Ending::Reset: {
        // Lingering switched on with a time of 0 makes the later close of the socket send a reset;
        // nothing is sent at this point.
        linger abort { 1, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
    }
    case ScriptedReply::Ending::Stall:
        WaitForPeerClose(fd);
        break;
    }
}

bool ScriptedServer::Impl::ReadRequest(ServedConnection& connection, std::string& request) const
{
    char buffer[65536];
    // Searches all that has arrived, since the empty line may be split between two receives. Bytes
    // that came along after the head stay in the request.
    while (request.find(HeadEnd) == std::string::npos) {
        const std::size_t received = connection.ReceiveSome(buffer);
        if (received == 0)
            return false;
        request.append(buffer, received);
    }
    return true;
}

bool ScriptedServer::Impl::Pause(int fd, std::chrono::milliseconds pause) const
{
    // True both when the pause has run out and when the peer has hung up; false when the server
    // stops.
    if (!WaitFor(fd, POLLRDHUP, System::After(pause)))
        return false;
    // A second poll that does not wait tells those two apart: 0 means no hang-up, so the next
    // piece may go out.
    pollfd peer { fd, POLLRDHUP, 0 };
    return System::Poll(std::span(&peer, 1), System::Clock::now()) == 0;
}

bool ScriptedServer::Impl::SendReply(int fd, ServedConnection& connection, const ScriptedReply& reply) const
{
    std::string_view rest = reply.bytes;
    // Ten bytes in pieces of 4 go out as 4, 4 and 2, with a pause before the second and the third.
    // Empty bytes never enter the loop, so a piece size of 0 cannot make it run forever.
    std::size_t pieceSize = reply.pieceSize == 0 ? rest.size() : reply.pieceSize;
    for (bool first = true; !rest.empty(); first = false) {
        if (!first && reply.pause.count() > 0 && !Pause(fd, reply.pause))
            return false;
        std::string_view piece = rest.substr(0, pieceSize);
        if (!connection.SendAll(piece))
            return false;
        rest.remove_prefix(piece.size());
    }
    return true;
}

void ScriptedServer::Impl::WaitForPeerClose(int fd) const
{
    std::byte buffer[4096];
    // What the peer still sends is read from the bare socket and dropped, even under TLS; left
    // unread, it would keep the poll returning at once and hide the close behind it.
    while (WaitFor(fd, POLLIN, std::nullopt)) {
        ssize_t received = System::Receive(fd, buffer);
        if (received == 0 || (received < 0 && errno != EAGAIN))
            return;
    }
}

void ScriptedServer::Impl::Record(std::string request)
{
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    changed.notify_all();
}

void ScriptedServer::Impl::Record(TlsHandshakeRecord handshake)
{
    std::lock_guard lock(mutex);
    handshakes.push_back(std::move(handshake));
    changed.notify_all();
}

ScriptedServer::ScriptedServer(std::vector<ScriptedReply> script, std::optional<ScriptedTls> tls) : m_impl(std::make_unique<Impl>())
{
    m_impl->script = std::move(script);
    m_impl->Start(std::move(tls));
}

ScriptedServer::ScriptedServer(Handler handler, std::optional<ScriptedTls> tls) : m_impl(std::make_unique<Impl>())
{
    m_impl->handler = std::move(handler);
    m_impl->Start(std::move(tls));
}

std::string ScriptedServer::TargetOf(const std::string& request)
{
    // In "GET /a HTTP/1.0" the first blank is at 3, so start is 4; the next is at 6, which leaves
    // two characters, "/a". Without a blank, npos + 1 wraps to 0 and the whole request comes back.
    const std::size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

std::string ScriptedServer::OkAnswer(const std::string& body, const std::string& headLines)
{
    return "HTTP/1.0 200 OK\r\n" + headLines + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

ScriptedServer::Handler ScriptedServer::ByTarget(std::map<std::string, std::string> answers, std::string otherwise)
{
    // The handler owns its answers, as it runs on the server thread after ByTarget has returned.
    return [answers = std::move(answers), otherwise = std::move(otherwise)](const std::string& request) {
        auto found = answers.find(TargetOf(request));
        return ScriptedReply { found != answers.end() ? found->second : otherwise };
    };
}

ScriptedServer::~ScriptedServer()
{
    // An eventfd takes an 8-byte number. Nobody reads it back, so wake stays readable and ends
    // every later wait too, not just the current one. The join must come before m_impl is
    // destroyed, because the thread uses it.
    const std::uint64_t one = 1;
    System::WriteAll(m_impl->wake.Get(), std::as_bytes(std::span(&one, 1)));
    m_impl->thread.join();
}

std::uint16_t ScriptedServer::Port() const { return m_impl->port; }

std::string ScriptedServer::Url(const std::string& target) const
{
    return (m_impl->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_impl->port) + target;
}

std::vector<TlsHandshakeRecord> ScriptedServer::Handshakes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->handshakes;
}

std::vector<std::string> ScriptedServer::Requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

bool ScriptedServer::HandshakesArrived(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_impl->mutex);
    // The condition is checked before waiting, so a count already reached returns at once.
    return m_impl->changed.wait_for(lock, limit, [&] { return m_impl->handshakes.size() >= count; });
}

bool ScriptedServer::RequestsArrived(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, limit, [&] { return m_impl->requests.size() >= count; });
}

bool ScriptedServer::ConnectionsEnded(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_impl->mutex);
    // Also true when no connection has been taken yet; a test that expects one should first wait
    // for its request or handshake.
    return m_impl->changed.wait_for(lock, limit, [this] { return m_impl->endedConnections == m_impl->connections; });
}
