// A small HTTP/1.0 server on 127.0.0.1 that answers GET requests one connection at a time.
#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CommandHelp;

struct HttpReply {
    int status;
    std::string reason;
    std::string contentType;
    std::vector<std::uint8_t> body;
};

// A short text answer that says the status, for the failures.
HttpReply PlainReply(int status, const std::string& reason);

// Gets the path of a GET request, without its query, and gives the answer to send.
using RequestHandler = std::function<HttpReply(const std::string& path)>;

class DemoServer {
public:
    // Listens on 127.0.0.1 on a port the system picks; throws std::system_error on failure.
    explicit DemoServer(RequestHandler handler);

    int Port() const { return m_port; }
    // Answers connections until the stop descriptor becomes readable.
    void ServeUntil(int stopDescriptor);

private:
    void AnswerConnection(const FileDescriptor& connection);

    RequestHandler m_handler;
    FileDescriptor m_listener;
    int m_port { 0 };
};

// Blocks SIGTERM and SIGINT in the calling thread, and in the threads it starts from then on, and
// gives a descriptor that becomes readable when one of them comes, for ServeUntil: a request in
// progress is always finished. Throws std::system_error on failure.
FileDescriptor StopSignals();

// A server program's whole life: answers --help and --version as the help says, makes its
// handler once the stop signals are blocked (so that threads it starts block them too), prints
// "<name> listening on http://127.0.0.1:<port>/" and serves until SIGTERM or SIGINT. The exit
// code: 1, with the reason on stderr, when the server fails.
int RunServerProgram(int argc, char** argv, const CommandHelp& help, const std::function<RequestHandler()>& makeHandler);

// The bytes of a whole HTTP/1.0 answer: status line, Content-Type, Content-Length,
// "Connection: close", and the body.
std::string HttpAnswerBytes(const HttpReply& reply);
// The answer to a request head (the bytes up to the blank line): the handler's answer for a GET,
// 405 for any other method and 400 for a request line that cannot be read.
HttpReply AnswerRequestHead(const std::string& head, const RequestHandler& handler);
