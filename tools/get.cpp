// chartulo-get [--keep-going] URL OUT [URL OUT ...]: fetches each address in turn with one HTTP
// client, as the program does (so cookies and the answer to a 401 carry over), disconnecting
// after each, and writes each successful body to its file. A failure's message goes to stderr
// exactly as the program would show it.
#include "Exceptions.h"
#include "IdHTTP.h"
#include "MemoryStream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fputs("usage: chartulo-get [--keep-going] URL OUT [URL OUT ...]\n", stderr);
    return 2;
}

// The connection is closed after every fetch, failed or not, as the program does.
struct DisconnectAtEnd {
    TIdHTTP& client;
    ~DisconnectAtEnd() { client.Disconnect(); }
};

// Fetches url into the file out; on failure prints the message, then a line feed, and returns
// false.
bool Fetch(TIdHTTP& client, const std::string& url, const std::string& out)
{
    try {
        TMemoryStream body;
        {
            DisconnectAtEnd disconnect { client };
            client.Get(url, body);
        }
        body.SaveToFile(out);
        return true;
    } catch (const Exception& error) {
        std::string message = error.Message();
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool keepGoing = !arguments.empty() && arguments.front() == "--keep-going";
    if (keepGoing)
        arguments.erase(arguments.begin());
    if (arguments.empty() || arguments.size() % 2 != 0)
        return Usage();

    TIdHTTP client;
    bool allSucceeded = true;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        if (!Fetch(client, arguments[i], arguments[i + 1])) {
            allSucceeded = false;
            if (!keepGoing)
                break;
        }
    }
    return allSucceeded ? 0 : 1;
}
