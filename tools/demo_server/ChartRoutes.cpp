// Maps the demo server's paths to freshly drawn charts.
#include "tools/demo_server/ChartRoutes.h"

#include "png/PngWriter.h"
#include "tools/demo_server/ChartDrawing.h"
#include "tools/demo_server/PixelCanvas.h"

namespace {

struct ChartRoute {
    const char* path;
    ChartKind kind;
};

constexpr ChartRoute ChartRoutes[] = {
    { "/dax.png", ChartKind::Dax },
    { "/w20-intraday.png", ChartKind::W20Intraday },
    { "/w20-5days.png", ChartKind::W20FiveDays },
};

constexpr int ColourTypeTruecolour = 2;
constexpr int ColourTypeTruecolourAlpha = 6;

}

HttpReply AnswerChartRequest(const std::string& path, std::chrono::system_clock::time_point now)
{
    for (const ChartRoute& route : ChartRoutes) {
        if (path == route.path)
            return { 200, "OK", "image/png", EncodeChart(DrawChart(route.kind, now)) };
    }
    return PlainReply(404, "Not Found");
}

std::vector<std::uint8_t> EncodeChart(const PixelCanvas& canvas)
{
    const std::vector<std::uint8_t>& rgba = canvas.Pixels();
    bool opaque = true;
    for (std::size_t alpha = 3; alpha < rgba.size() && opaque; alpha += 4)
        opaque = rgba[alpha] == 255;

    PngPicture picture;
    picture.width = canvas.Width();
    picture.height = canvas.Height();
    picture.colorType = opaque ? ColourTypeTruecolour : ColourTypeTruecolourAlpha;
    if (opaque) {
        picture.rows.reserve(rgba.size() / 4 * 3);
        for (std::size_t sample = 0; sample < rgba.size(); ++sample) {
            if (sample % 4 != 3)
                picture.rows.push_back(rgba[sample]);
        }
    } else {
        picture.rows = rgba;
    }
    return EncodePng(picture);
}
