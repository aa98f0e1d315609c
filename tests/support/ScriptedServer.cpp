/*
 * Runs a small HTTP server on a loopback port, with one thread that serves connections strictly
 * one after another. Each connection is answered from the script or by the handler, then closed,
 * reset or held open. The thread records requests and counts connections under a mutex, and the
 * test's thread reads or waits for them through the same mutex and condition variable. The
 * destructor signals an eventfd that every unlimited wait also watches, so even a stalled
 * connection cannot block shutdown.
 */
#include "tests/support/ScriptedServer.h"

#include "tools/loopback/LoopbackListener.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Call it directly after the failing call, before anything else can change errno.
[[noreturn]] void ThrowSystemError(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The end of a request's head: the empty line.
constexpr std::string_view headEnd = "\r\n\r\n";

} // namespace

// The mutex guards requests and the two counters. Script, handler, port and descriptors are set
// before the thread starts and stay unchanged while it runs, so they are read without it.
struct ScriptedServer::Impl {
    std::vector<ScriptedReply> script;
    Handler handler;
    FileDescriptor listener;
    FileDescriptor wake; // readable once the server is to stop
    std::uint16_t port { 0 };
    mutable std::mutex mutex;
    mutable std::condition_variable changed; // a request has arrived or a connection ended
    std::vector<std::string> requests;
    std::size_t connections { 0 }; // taken so far
    std::size_t endedConnections { 0 };
    std::thread thread;

    void Start();
    void Run();
    void Serve(FileDescriptor connection);
    // Waits until fd shows one of the events or the server is told to stop; false when stopping.
    // A negative timeout waits without limit; at the timeout it returns true.
    bool WaitFor(int fd, short events, int timeoutMs) const;
    bool ReadRequest(int fd, std::string& request) const;
    bool Send(int fd, std::string_view bytes) const;
    // Waits out a pause in a reply; false when the server stops or the peer closes meanwhile.
    bool Pause(int fd, std::chrono::milliseconds pause) const;
    bool SendReply(int fd, const ScriptedReply& reply) const;
    void WaitForPeerClose(int fd) const;
    void Record(std::string request);
};

// The thread comes last because Run uses the listener and the wake descriptor at once. If eventfd
// fails, the exception leaves while there is still no thread to join.
void ScriptedServer::Impl::Start()
{
    LoopbackListener loopback = ListenOnLoopback();
    listener = std::move(loopback.socket);
    port = loopback.port;
    wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.Get() < 0)
        ThrowSystemError("eventfd");
    thread = std::thread([this] { Run(); });
}

void ScriptedServer::Impl::Run()
{
    while (WaitFor(listener.Get(), POLLIN, -1)) {
        FileDescriptor connection(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.Get() < 0)
            continue;
        // The descriptor moves into Serve and its owner is destroyed before the count below rises,
        // so a waiting test sees the connection as ended only after that.
        Serve(std::move(connection));
        std::lock_guard lock(mutex);
        ++endedConnections;
        changed.notify_all();
    }
}

bool ScriptedServer::Impl::WaitFor(int fd, short events, int timeoutMs) const
{
    // The wake descriptor is never read, so once written it stays readable and makes all later
    // waits return false too. Stopping wins when both descriptors are ready.
    pollfd fds[2] = { { fd, events, 0 }, { wake.Get(), POLLIN, 0 } };
    for (;;) {
        int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or hang-up on fd also returns true, even if not asked for; the caller's next
        // recv or send then meets it.
        return ready >= 0 && (fds[1].revents & POLLIN) == 0;
    }
}

void ScriptedServer::Impl::Serve(FileDescriptor connection)
{
    static const ScriptedReply closeAfterRequest {};
    const ScriptedReply* reply = &closeAfterRequest;
    std::size_t number = 0;
    {
        std::lock_guard lock(mutex);
        number = connections++;
    }
    // The last entry repeats: with two entries, connections 0, 1, 2 and 3 get entries 0, 1, 1 and
    // 1.
    if (!script.empty())
        reply = &script[std::min(number, script.size() - 1)];

    // Declared out here because reply may point to it until the reply has been sent.
    ScriptedReply handled;
    if (!reply->beforeRequest) {
        std::string request;
        bool complete = ReadRequest(connection.Get(), request);
        // Recorded even when the peer left early, so each served connection adds exactly one
        // entry, in order of arrival.
        Record(request);
        if (!complete)
            return;
        if (handler) {
            handled = handler(request);
            reply = &handled;
        }
    } else {
        // The empty entry keeps the requests in step with the connections.
        Record({});
    }

    if (!SendReply(connection.Get(), *reply))
        return;
    switch (reply->ending) {
    case ScriptedReply::Ending::Close:
        break;
    case ScriptedReply::Ending::Reset: {
        // Lingering for zero seconds makes the close at the end of this method send a reset and
        // drop unsent data.
        linger abort { 1, 0 };
        ::setsockopt(connection.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
    }
    case ScriptedReply::Ending::Stall:
        WaitForPeerClose(connection.Get());
        break;
    }
}

// Stops at the end of the head without waiting for a body, though body bytes received along with
// the head stay in request. On false, request holds whatever had arrived.
bool ScriptedServer::Impl::ReadRequest(int fd, std::string& request) const
{
    char buffer[65536];
    // Searching the whole text finds the empty line even when it is split between two reads.
    while (request.find(headEnd) == std::string::npos) {
        if (!WaitFor(fd, POLLIN, -1))
            return false;
        ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (received <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(received));
    }
    return true;
}

bool ScriptedServer::Impl::Send(int fd, std::string_view bytes) const
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // test process.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (!WaitFor(fd, POLLOUT, -1))
                return false;
            continue;
        }
        if (sent < 0)
            return false;
        // A send may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Uses the wait's timeout as the pause. WaitFor returns true for both timeout and peer close, so a
// second poll without waiting tells them apart. Data from the peer does not cut the pause short.
bool ScriptedServer::Impl::Pause(int fd, std::chrono::milliseconds pause) const
{
    if (!WaitFor(fd, POLLRDHUP, static_cast<int>(pause.count())))
        return false;
    pollfd peer { fd, POLLRDHUP, 0 };
    return ::poll(&peer, 1, 0) == 0;
}

bool ScriptedServer::Impl::SendReply(int fd, const ScriptedReply& reply) const
{
    std::string_view rest = reply.bytes;
    // Ten bytes in pieces of 4 go out as 4, 4 and 2, with a pause before the second and third.
    // Size 0 means one piece; an empty reply sends nothing and still succeeds.
    std::size_t pieceSize = reply.pieceSize == 0 ? rest.size() : reply.pieceSize;
    for (bool first = true; !rest.empty(); first = false) {
        if (!first && reply.pause.count() > 0 && !Pause(fd, reply.pause))
            return false;
        std::string_view piece = rest.substr(0, pieceSize);
        if (!Send(fd, piece))
            return false;
        rest.remove_prefix(piece.size());
    }
    return true;
}

void ScriptedServer::Impl::WaitForPeerClose(int fd) const
{
    char buffer[4096];
    while (WaitFor(fd, POLLIN, -1)) {
        // Incoming data is read and dropped, since the close only shows as a zero read after it.
        ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received == 0 || (received < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

void ScriptedServer::Impl::Record(std::string request)
{
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    changed.notify_all();
}

ScriptedServer::ScriptedServer(std::vector<ScriptedReply> script) : m_impl(std::make_unique<Impl>())
{
    m_impl->script = std::move(script);
    m_impl->Start();
}

ScriptedServer::ScriptedServer(Handler handler) : m_impl(std::make_unique<Impl>())
{
    m_impl->handler = std::move(handler);
    m_impl->Start();
}

ScriptedServer::Handler ScriptedServer::ByTarget(std::map<std::string, std::string> answers, std::string otherwise)
{
    return [answers = std::move(answers), otherwise = std::move(otherwise)](const std::string& request) {
        // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, which gives "/a". The
        // target must match a key exactly, query included.
        std::size_t start = request.find(' ') + 1;
        auto found = answers.find(request.substr(start, request.find(' ', start) - start));
        return ScriptedReply { found != answers.end() ? found->second : otherwise };
    };
}

// Wakes the thread out of its wait and joins it before Impl goes, as the thread uses Impl's
// members to the end.
ScriptedServer::~ScriptedServer()
{
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_impl->wake.Get(), &one, sizeof one);
    m_impl->thread.join();
}

std::uint16_t ScriptedServer::Port() const { return m_impl->port; }

std::string ScriptedServer::Url(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + target;
}

std::vector<std::string> ScriptedServer::Requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

bool ScriptedServer::RequestsArrived(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, limit, [&] { return m_impl->requests.size() >= count; });
}

// Also true at once when no connection has been taken yet, since 0 equals 0; wait for
// RequestsArrived first if one is expected.
bool ScriptedServer::ConnectionsEnded(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, limit, [this] { return m_impl->endedConnections == m_impl->connections; });
}
