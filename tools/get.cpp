// chartulo-get [--https] [--keep-going] URL OUT [URL OUT ...]: fetches each address in turn with
// one HTTP client, as the program does (so cookies, the answer to a 401 and TLS sessions carry
// over), disconnecting after each, and writes each successful body to its file. A failure's
// message goes to stderr exactly as the program would show it.
#include "platform/CommandHelp.h"
#include "platform/Exceptions.h"
#include "platform/System.h"
#include "window/IdHTTP.h"
#include "window/vcl/MemoryStream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr CommandOption Options[] = {
    { "--https", "fetch https addresses too, over TLS, each server verified" },
    { "--keep-going", "after a failed fetch, go on with the next address" },
};

constexpr CommandHelp Help {
    "chartulo-get",
    "[--https] [--keep-going] URL OUT [URL OUT ...]",
    "Fetches each address in turn with one HTTP/1.0 client, exactly as Chartulo does (its cookies\n"
    "and its answer to a 401 carry over), and writes each body to its file. A failure prints\n"
    "Chartulo's own message on stderr and ends the run, or with --keep-going goes on with the next\n"
    "address. With --https, https addresses are fetched over TLS, the server verified against the\n"
    "system's trust store, as chartulo --https does; without it they fail with \"IOHandler value\n"
    "is not valid\". Exit status 0 when every fetch succeeded, 1 when one failed, 2 on wrong\n"
    "arguments.\n",
    Options,
};

// Fetches url into the file out; on failure prints the message, then a line feed, and returns
// false.
bool Fetch(TIdHTTP& client, const std::string& url, const std::string& out)
{
    try {
        TMemoryStream body;
        {
            // The connection is closed after every fetch, failed or not, as the program does.
            const DisconnectAtEnd disconnect(client);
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
    System::KeepStandardDescriptorsOpen();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The options come first, in any order.
    bool keepGoing = false;
    bool https = false;
    auto option = arguments.begin();
    for (; option != arguments.end() && (*option == "--keep-going" || *option == "--https"); ++option)
        (*option == "--https" ? https : keepGoing) = true;
    arguments.erase(arguments.begin(), option);
    const bool argumentsFit = !arguments.empty() && arguments.size() % 2 == 0;
    if (const auto exitCode = AnswerHelpVersionOrMisuse(argc, argv, Help, argumentsFit))
        return *exitCode;

    TIdHTTP client;
    if (https)
        client.EnableHttps();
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
