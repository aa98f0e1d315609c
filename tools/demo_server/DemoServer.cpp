// The demo server's sockets and its reading of HTTP/1.0 requests.
#include "tools/demo_server/DemoServer.h"

#include "platform/CommandHelp.h"
#include "platform/LoopbackListener.h"
#include "platform/System.h"

#include <cstdio>
#include <exception>

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>

namespace {

// A request head is a few hundred bytes; anything larger or slower is not a chart client.
constexpr std::size_t LargestRequestHead = 8192;
// This limits one wait for more bytes, not the arrival of the whole head: AnswerConnection starts
// a new wait before each receive.
constexpr std::chrono::milliseconds ReadTimeout { 3000 };
constexpr std::chrono::milliseconds WriteTimeout { 5000 };

// A timeout and a failed poll both give false, and the callers give the connection up in either
// case. Poll also reports a hang-up or an error without being asked, so true can mean that the
// next receive or send will fail.
bool WaitFor(int descriptor, short events, std::chrono::milliseconds limit)
{
    pollfd entry { descriptor, events, 0 };
    return System::Poll(std::span(&entry, 1), System::After(limit)) > 0;
}

// The head ends at the first empty line; RFC 1945 lets a bare LF end a line.
bool HeadComplete(const std::string& received)
{
    return received.find("\r\n\r\n") != std::string::npos || received.find("\n\n") != std::string::npos;
}

}

HttpReply PlainReply(int status, const std::string& reason)
{
    const std::string text = std::to_string(status) + " " + reason + "\n";
    return { status, reason, "text/plain", { text.begin(), text.end() } };
}

FileDescriptor StopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocking has to come before signalfd: an unblocked SIGTERM or SIGINT would take its default
    // action and end the process instead of waiting to be seen on the descriptor.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    FileDescriptor stop(signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (!stop.IsOpen())
        System::ThrowError("signalfd");
    return stop;
}

DemoServer::DemoServer(RequestHandler handler)
    : m_handler(std::move(handler))
{
    // The socket and its port exist once the constructor returns, so RunServerProgram can print
    // the address before ServeUntil runs.
    LoopbackListener listener = ListenOnLoopback();
    m_listener = std::move(listener.socket);
    m_port = listener.port;
}

void DemoServer::ServeUntil(int stopDescriptor)
{
    for (;;) {
        pollfd entries[] = { { stopDescriptor, POLLIN, 0 }, { m_listener.Get(), POLLIN, 0 } };
        if (System::Poll(entries, std::nullopt) < 0)
            System::ThrowError("poll");
        // The stop descriptor is looked at first, so when both are ready the waiting connection is
        // no longer accepted. The signal is not read from the descriptor here.
        if (entries[0].revents != 0)
            return;
        if (entries[1].revents & POLLIN) {
            // The connection is non-blocking so that waiting happens in WaitFor, under its time
            // limits. A failed accept is passed over and the loop goes on.
            const FileDescriptor connection = System::Accept(m_listener.Get(), SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection.IsOpen())
                AnswerConnection(connection);
        }
    }
}

void DemoServer::AnswerConnection(const FileDescriptor& connection)
{
    std::string head;
    char buffer[1024];
    while (!HeadComplete(head)) {
        // The size is tested before each receive of at most 1024 bytes, so the head never grows
        // beyond 8192 + 1024 = 9216 bytes. Too large a head, a timeout or an early end of the
        // input drops the connection without an answer.
        if (head.size() > LargestRequestHead || !WaitFor(connection.Get(), POLLIN, ReadTimeout))
            return;
        const ssize_t received = System::Receive(connection.Get(), std::as_writable_bytes(std::span(buffer)));
        if (received <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(received));
    }

    const std::string answer = HttpAnswerBytes(AnswerRequestHead(head, m_handler));
    // A client that stops taking the answer is given up after the write timeout.
    const auto waitUntilWritable = [&] { return WaitFor(connection.Get(), POLLOUT, WriteTimeout); };
    // Only the sending side is shut, and only after the whole answer went out, which marks its end
    // for the client.
    if (System::SendAll(connection.Get(), System::Bytes(answer), waitUntilWritable))
        ::shutdown(connection.Get(), SHUT_WR);
}

std::string HttpAnswerBytes(const HttpReply& reply)
{
    // Head and body share one string, which may hold zero bytes, so binary pictures pass through
    // unchanged. Content-Length counts the body alone. The no-store line matters because the same
    // path can give a different picture next time.
    std::string answer = "HTTP/1.0 " + std::to_string(reply.status) + " " + reply.reason + "\r\n"
        + "Content-Type: " + reply.contentType + "\r\n"
        + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n"
        + "Cache-Control: no-store\r\n"
        + "Connection: close\r\n\r\n";
    answer.append(reply.body.begin(), reply.body.end());
    return answer;
}

HttpReply AnswerRequestHead(const std::string& head, const RequestHandler& handler)
{
    const std::string requestLine = head.substr(0, head.find_first_of("\r\n"));
    const std::size_t methodEnd = requestLine.find(' ');
    // Without any space methodEnd is npos, and npos + 1 wraps to 0; this search then finds nothing
    // either, and the test below answers 400.
    const std::size_t targetEnd = requestLine.find(' ', methodEnd + 1);
    if (methodEnd == std::string::npos || targetEnd == std::string::npos || requestLine.compare(targetEnd + 1, 5, "HTTP/") != 0)
        return PlainReply(400, "Bad Request");
    // For "GET /dax.png?x=1 HTTP/1.0" methodEnd is 3 and targetEnd 16, so the target is the 12
    // characters "/dax.png?x=1", and the handler gets "/dax.png".
    const std::string target = requestLine.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    if (target.empty() || target.front() != '/')
        return PlainReply(400, "Bad Request");
    if (requestLine.compare(0, methodEnd, "GET") != 0)
        return PlainReply(405, "Method Not Allowed");
    return handler(target.substr(0, target.find('?')));
}

int RunServerProgram(int argc, char** argv, const CommandHelp& help, const std::function<RequestHandler()>& makeHandler)
{
    System::KeepStandardDescriptorsOpen();
    if (const auto exitCode = AnswerHelpVersionOrMisuse(argc, argv, help, argc == 1))
        return *exitCode;
    try {
        const FileDescriptor stop = StopSignals();
        DemoServer server(makeHandler());
        std::printf("%s listening on http://127.0.0.1:%d/\n", help.name, server.Port());
        // Standard output into a pipe or a file is buffered in blocks, so without the flush a
        // program waiting for the address would not see it while the server runs.
        std::fflush(stdout);
        server.ServeUntil(stop.Get());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", help.name, error.what());
        return 1;
    }
}
