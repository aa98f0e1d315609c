// A scripted chart server for the end-to-end tests: serves generated RGB charts of given sizes
// on 127.0.0.1 and logs every request, until its standard input closes.
//   chart_server FOLDER /target=WIDTHxHEIGHT[,noise]|stall ...
// It writes FOLDER/port once it listens, FOLDER/<n>.request for the n-th request (from 1), and
// FOLDER/<target without "/">.png with the bytes it serves for that target. A "noise" picture is
// RGB noise stored uncompressed, a file as large as its pixels. A "stall" target gets no answer:
// its connection stays open and silent until the client closes it.
#include "testing/NoiseBytes.h"
#include "testing/ScriptedServer.h"
#include "tools/demo_server/ChartPictures.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

namespace {

std::string Chart(int width, int height, bool noise)
{
    PngPicture picture = ChartPicture(ChartEncoding::Rgb, width, height, false);
    if (noise) {
        picture.rows = NoiseBytes(picture.rows.size(), 1);
        picture.compressionLevel = 0;
    }
    auto bytes = EncodePng(picture);
    return { bytes.begin(), bytes.end() };
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: chart_server FOLDER /target=WIDTHxHEIGHT[,noise]|stall ...\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::map<std::string, std::string> charts;
    std::set<std::string> stalls;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        auto equals = argument.find('=');
        if (equals != std::string::npos && argument.substr(equals + 1) == "stall") {
            stalls.insert(argument.substr(0, equals));
            continue;
        }
        int width = 0, height = 0;
        if (equals == std::string::npos || std::sscanf(argument.c_str() + equals + 1, "%dx%d", &width, &height) != 2) {
            std::cerr << "chart_server: bad chart " << argument << "\n";
            return 2;
        }
        std::string target = argument.substr(0, equals);
        charts[target] = Chart(width, height, argument.ends_with(",noise"));
        WriteFile(folder + "/" + target.substr(1) + ".png", charts[target]);
    }

    std::atomic<int> count { 0 };
    ScriptedServer server([&](const std::string& request) {
        WriteFile(folder + "/" + std::to_string(++count) + ".request", request);
        const std::string target = ScriptedServer::TargetOf(request);
        if (stalls.contains(target))
            return ScriptedReply { "", 0, {}, ScriptedReply::Ending::Stall };
        auto found = charts.find(target);
        if (found == charts.end())
            return ScriptedReply { "HTTP/1.0 404 Not Found\r\n\r\n" };
        return ScriptedReply { ScriptedServer::OkAnswer(found->second) };
    });
    WriteFile(folder + "/port", std::to_string(server.Port()));
    // Serve until the test closes our standard input.
    while (std::cin.get() != EOF) { }
    return 0;
}
