// Maps the demo server's paths to freshly drawn charts.
#include "tools/demo_server/ChartRoutes.h"

#include "tools/demo_server/ChartPictures.h"
#include "tools/demo_server/PixelCanvas.h"
#include "tools/demo_server/PngWriter.h"
#include "tools/demo_server/StockCharts.h"

namespace {

struct ChartRoute {
    const char* path;
    StockChart chart;
};

constexpr ChartRoute ChartRoutes[] = {
    { "/dax.png", StockChart::Dax },
    { "/w20-intraday.png", StockChart::W20Intraday },
    { "/w20-5days.png", StockChart::W20FiveDays },
};

// Truecolour when every pixel is opaque, truecolour with alpha otherwise.
std::vector<std::uint8_t> EncodeChart(const PixelCanvas& canvas)
{
    return EncodePng(ChartPngPicture(canvas, canvas.Opaque() ? ChartEncoding::Rgb : ChartEncoding::Rgba));
}

} // namespace

HttpReply AnswerChartRequest(const std::string& path, std::chrono::system_clock::time_point now)
{
    for (const ChartRoute& route : ChartRoutes) {
        if (path == route.path)
            return { 200, "OK", "image/png", EncodeChart(DrawStockChart(route.chart, now)) };
    }
    return PlainReply(404, "Not Found");
}
