// What the demo server serves: the three charts as PNG files, drawn at the time of the request.
#pragma once

#include "tools/demo_server/DemoServer.h"

#include <chrono>

// "/dax.png", "/w20-intraday.png" and "/w20-5days.png"; 404 for any other path.
HttpReply AnswerChartRequest(const std::string& path, std::chrono::system_clock::time_point now);
