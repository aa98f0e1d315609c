// The demo server's sockets and its reading of HTTP/1.0 requests.
#include "tools/demo_server/DemoServer.h"

#include "tools/loopback/LoopbackListener.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace {

// A request head is a few hundred bytes; anything larger or slower is not a chart client.
constexpr std::size_t LargestRequestHead = 8192;
constexpr int ReadTimeoutMilliseconds = 3000;
constexpr int WriteTimeoutMilliseconds = 5000;

[[noreturn]] void ThrowSystemError(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

bool WaitFor(int descriptor, short events, int timeoutMilliseconds)
{
    pollfd entry { descriptor, events, 0 };
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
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

DemoServer::DemoServer(RequestHandler handler)
    : m_handler(std::move(handler))
{
    LoopbackListener listener = ListenOnLoopback();
    m_listener = std::move(listener.socket);
    m_port = listener.port;
}

void DemoServer::ServeUntil(int stopDescriptor)
{
    for (;;) {
        pollfd entries[] = { { stopDescriptor, POLLIN, 0 }, { m_listener.Get(), POLLIN, 0 } };
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("poll");
        }
        if (entries[0].revents != 0)
            return;
        if (entries[1].revents & POLLIN) {
            const FileDescriptor connection(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.Valid())
                AnswerConnection(connection);
        }
    }
}

void DemoServer::AnswerConnection(const FileDescriptor& connection)
{
    std::string head;
    char buffer[1024];
    while (!HeadComplete(head)) {
        if (head.size() > LargestRequestHead || !WaitFor(connection.Get(), POLLIN, ReadTimeoutMilliseconds))
            return;
        const ssize_t received = ::recv(connection.Get(), buffer, sizeof buffer, 0);
        if (received <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(received));
    }

    const std::string answer = HttpAnswerBytes(AnswerRequestHead(head, m_handler));
    std::size_t sent = 0;
    while (sent < answer.size()) {
        if (!WaitFor(connection.Get(), POLLOUT, WriteTimeoutMilliseconds))
            return;
        const ssize_t written = ::send(connection.Get(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        sent += static_cast<std::size_t>(written);
    }
    ::shutdown(connection.Get(), SHUT_WR);
}

std::string HttpAnswerBytes(const HttpReply& reply)
{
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
    const std::size_t targetEnd = requestLine.find(' ', methodEnd + 1);
    if (methodEnd == std::string::npos || targetEnd == std::string::npos || requestLine.compare(targetEnd + 1, 5, "HTTP/") != 0)
        return PlainReply(400, "Bad Request");
    const std::string target = requestLine.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    if (target.empty() || target.front() != '/')
        return PlainReply(400, "Bad Request");
    if (requestLine.compare(0, methodEnd, "GET") != 0)
        return PlainReply(405, "Method Not Allowed");
    return handler(target.substr(0, target.find('?')));
}
