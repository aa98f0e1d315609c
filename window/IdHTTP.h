// A blocking HTTP/1.0 client, one per chart source: GET into a memory stream, and disconnect. It
// finds the server and connects; its own chart reader (window/links/ReaderLink.h) sends the request over
// that connection, reads the answer, keeps the client's cookies and TLS session, and decodes the
// source's pictures.
#pragma once

#include "net/HostLookup.h"

#include <memory>
#include <string>

class ReaderLink;
class TMemoryStream;

class TIdHTTP {
public:
    TIdHTTP();
    // Finds hosts through the given lookup instead of the system's getaddrinfo.
    explicit TIdHTTP(HostLookup lookup);
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // Sends one request and waits for the whole answer; a successful answer's body is appended
    // to the stream, anything else raises an Exception with the message the user sees. A
    // request to terminate the program ends the wait with EAbort.
    void Get(const std::string& url, TMemoryStream& body);
    // Closes the connection if one is open; none is, once a GET has returned.
    void Disconnect() noexcept;
    // From now on https addresses are fetched over verified TLS, each server's session kept for
    // the next connection to it; before, they fail with "IOHandler value is not valid".
    void EnableHttps();
    // The client's reader, which decodes what the client fetched.
    ReaderLink& Reader();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Disconnects the client when it goes, so that every way out of a fetch closes the connection.
class DisconnectAtEnd {
public:
    explicit DisconnectAtEnd(TIdHTTP& client) : m_client(client) { }
    ~DisconnectAtEnd() { m_client.Disconnect(); }
    DisconnectAtEnd(const DisconnectAtEnd&) = delete;
    DisconnectAtEnd& operator=(const DisconnectAtEnd&) = delete;

private:
    TIdHTTP& m_client;
};
