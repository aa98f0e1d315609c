// The demo server's three charts, drawn afresh for every request so that a running rotation
// visibly changes.
#pragma once

#include "tools/demo_server/PixelCanvas.h"

#include <chrono>

enum class StockChart {
    Dax,         // the index's intraday line, opaque
    W20Intraday, // opaque, the line green or red by the day's direction
    W20FiveDays, // transparent outside the plot and half-transparent inside it
};

// A chart as at that moment: a new price line for every moment, its time of day in the corner.
PixelCanvas DrawStockChart(StockChart chart, std::chrono::system_clock::time_point when);
