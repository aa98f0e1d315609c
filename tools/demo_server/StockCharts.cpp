/*
 * Gives each chart its fixed look and price settings and has it painted for a given moment.
 * DrawStockChart takes both from LookOf, derives a seed from the moment and the chart, and passes
 * the resulting prices and the time of day to PaintChart.
 */
#include "tools/demo_server/StockCharts.h"

#include "tools/demo_server/ChartPainter.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace {

// A chart's look and the walk of its prices.
struct StockLook {
    ChartLook look;
    double openingPrice;
    double largestStep;
    int points;
};

StockLook LookOf(StockChart chart)
{
    const std::vector<std::string> tradingHours { "09:00", "11:00", "13:00", "15:00", "17:00" };
    switch (chart) {
    case StockChart::Dax:
        return { { 640, 300, "DAX", "XETRA INTRADAY", tradingHours, false, false, { 248, 248, 248 }, { 255, 255, 255 },
                { 0, 0, 0, 0 }, 0, 0 },
            15800.0, 18.0, 160 };
    case StockChart::W20Intraday:
        return { { 480, 260, "W20", "INTRADAY", tradingHours, false, true, { 248, 248, 248 }, { 255, 255, 255 },
                { 0, 0, 0, 0 }, 0, 0 },
            2150.0, 4.0, 120 };
    case StockChart::W20FiveDays:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return { { 480, 260, "W20", "5 DAYS", { "MON", "TUE", "WED", "THU", "FRI" }, true, false, { 0, 0, 0, 0 },
                 { 255, 236, 170, 110 }, { 40, 90, 200, 90 }, 90, 0 },
        2150.0, 6.0, 150 };
}

std::string TimeOfDay(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    // Converts to the time zone of the machine, into a struct of its own rather than shared
    // storage.
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace

PixelCanvas DrawStockChart(StockChart chart, std::chrono::system_clock::time_point when)
{
    const StockLook stock = LookOf(chart);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Three charts numbered 0 to 2 never share a seed: millisecond 1000 gives 3000, 3001 and 3002,
    // and the next starts at 3003.
    const std::uint64_t seed = static_cast<std::uint64_t>(milliseconds) * 3 + static_cast<std::uint64_t>(chart);
    return PaintChart(stock.look, RandomWalk(stock.openingPrice, stock.largestStep, stock.points, seed), TimeOfDay(when));
}
