// Draws a stock-index chart: title, time of drawing, last price, grid, axes and a price line.
#include "tools/demo_server/ChartDrawing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// LookOf fills this by position, so a member added, moved or removed here must be matched in its
// three lists. Local to this file and distinct from the ChartLook of ChartPainter.h.
struct ChartLook {
    int width;
    int height;
    const char* title;
    const char* subtitle;
    double openingPrice;
    double largestStep;
    int points;
    std::vector<std::string> timeLabels;
    bool labelsBetweenSeparators;   // one label per day, days split by lines
    bool lineColouredByDirection;   // green for a rising day, red for a falling one
    Rgba background;
    Rgba plotBackground;
    Rgba areaBelowLine;             // alpha 0: no area drawn
};

constexpr Rgba Ink { 30, 30, 30 };
constexpr Rgba AxisColour { 70, 70, 70 };
constexpr Rgba GridColour { 215, 215, 215 };
constexpr Rgba RisingColour { 0, 130, 60 };
constexpr Rgba FallingColour { 200, 30, 30 };
constexpr Rgba IndexLineColour { 0, 70, 160 };

// PlotLeft and PlotTop double as the plot's first column and row; PlotRight and PlotBottom are
// margins from the far edges. A picture of 640 by 300 leaves a plot of 568 by 242.
constexpr int PlotLeft = 58;
constexpr int PlotRight = 14;
constexpr int PlotTop = 36;
constexpr int PlotBottom = 22;
constexpr int HorizontalGridLines = 5;

ChartLook LookOf(ChartKind kind)
{
    const std::vector<std::string> tradingHours { "09:00", "11:00", "13:00", "15:00", "17:00" };
    switch (kind) {
    case ChartKind::Dax:
        return { 640, 300, "DAX", "XETRA INTRADAY", 15800.0, 18.0, 160, tradingHours, false, false,
            { 248, 248, 248 }, { 255, 255, 255 }, { 0, 0, 0, 0 } };
    case ChartKind::W20Intraday:
        return { 480, 260, "W20", "INTRADAY", 2150.0, 4.0, 120, tradingHours, false, true,
            { 248, 248, 248 }, { 255, 255, 255 }, { 0, 0, 0, 0 } };
    // Leaves for the return after the switch, which also serves a value no case names.
    case ChartKind::W20FiveDays:
        break;
    }
    return { 480, 260, "W20", "5 DAYS", 2150.0, 6.0, 150, { "MON", "TUE", "WED", "THU", "FRI" }, true, false,
        { 0, 0, 0, 0 }, { 255, 236, 170, 110 }, { 40, 90, 200, 90 } };
}

// Adds one random step at a time to the last price, so the same look and seed repeat the same
// prices. Nothing pulls the walk back towards its start.
std::vector<double> RandomWalk(const ChartLook& look, std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> step(-look.largestStep, look.largestStep);
    std::vector<double> prices { look.openingPrice };
    while (static_cast<int>(prices.size()) < look.points)
        prices.push_back(prices.back() + step(generator));
    return prices;
}

std::string Formatted(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string TimeOfDay(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

class ChartPainter {
public:
    // Refers to the look, which must outlive the painter, but owns the prices. It needs at least
    // two, since XOf divides by their count less one.
    ChartPainter(const ChartLook& look, std::vector<double> prices)
        : m_look(look)
        , m_prices(std::move(prices))
        , m_canvas(look.width, look.height, look.background)
        , m_plotWidth(look.width - PlotLeft - PlotRight)
        , m_plotHeight(look.height - PlotTop - PlotBottom)
    {
        const auto [lowest, highest] = std::minmax_element(m_prices.begin(), m_prices.end());
        // A tenth of the range stays free above and below the line: 15700 to 15900 becomes 15680
        // to 15920. The least margin of 1.0 keeps flat prices from leaving YOf a range of zero to
        // divide by.
        const double margin = std::max(1.0, (*highest - *lowest) * 0.1);
        m_lowest = *lowest - margin;
        m_highest = *highest + margin;
    }

    // Later steps paint over earlier ones, so the price line covers the grid and the axes come out
    // on top. The canvas is moved out at the end, so a painter serves for one call.
    PixelCanvas Paint(const std::string& timeOfDay)
    {
        m_canvas.FillRect(PlotLeft, PlotTop, m_plotWidth, m_plotHeight, m_look.plotBackground);
        PaintHeading(timeOfDay);
        PaintPriceGrid();
        PaintTimeAxis();
        PaintPriceLine();
        m_canvas.Line(PlotLeft, PlotTop, PlotLeft, PlotTop + m_plotHeight, AxisColour);
        m_canvas.Line(PlotLeft, PlotTop + m_plotHeight, PlotLeft + m_plotWidth, PlotTop + m_plotHeight, AxisColour);
        return std::move(m_canvas);
    }

private:
    // Multiplying before dividing keeps the rounding small: with 160 prices on a plot 568 wide,
    // index 0 falls on column 58 and index 159 on column 625, the plot's last.
    int XOf(int index) const { return PlotLeft + index * (m_plotWidth - 1) / (static_cast<int>(m_prices.size()) - 1); }
    // Rows count downwards, so a higher price gives a smaller y: m_highest falls on PlotTop and
    // m_lowest on the plot's last row, 36 + 241 = 277 on the DAX chart.
    int YOf(double price) const
    {
        return PlotTop + static_cast<int>((m_highest - price) / (m_highest - m_lowest) * (m_plotHeight - 1));
    }

    void PaintHeading(const std::string& timeOfDay)
    {
        m_canvas.Text(10, 8, m_look.title, Ink, 2);
        const int subtitleLeft = 10 + TextWidth(m_look.title, 2) + 10;
        m_canvas.Text(subtitleLeft, 15, m_look.subtitle, Ink);

        // Change since the first price in percent: 15800 to 15958 reads +1.00%. The unrounded
        // value picks the colour, and no change counts as rising.
        const double change = (m_prices.back() - m_prices.front()) / m_prices.front() * 100.0;
        const std::string last = Formatted("%.2f", m_prices.back());
        const std::string changeText = Formatted("%+.2f%%", change);
        const int priceLeft = subtitleLeft + TextWidth(m_look.subtitle) + 16;
        m_canvas.Text(priceLeft, 15, last, Ink);
        m_canvas.Text(priceLeft + TextWidth(last) + 8, 15, changeText, change >= 0 ? RisingColour : FallingColour);

        m_canvas.Text(m_look.width - 10 - TextWidth(timeOfDay, 2), 8, timeOfDay, Ink, 2);
    }

    void PaintPriceGrid()
    {
        for (int line = 0; line < HorizontalGridLines; ++line) {
            // The half puts each line in the middle of one of five equal bands, at 10, 30, 50, 70
            // and 90 percent of the range from the bottom up.
            const double price = m_lowest + (m_highest - m_lowest) * (line + 0.5) / HorizontalGridLines;
            const int y = YOf(price);
            m_canvas.Line(PlotLeft + 1, y, PlotLeft + m_plotWidth - 1, y, GridColour);
            m_canvas.Line(PlotLeft - 4, y, PlotLeft, y, AxisColour);
            const std::string label = Formatted("%.0f", price);
            m_canvas.Text(PlotLeft - 8 - TextWidth(label), y - 3, label, Ink);
        }
    }

    void PaintTimeAxis()
    {
        const int labels = static_cast<int>(m_look.timeLabels.size());
        const int axisY = PlotTop + m_plotHeight;
        for (int index = 0; index < labels; ++index) {
            const std::string& label = m_look.timeLabels[static_cast<std::size_t>(index)];
            int x = 0;
            if (m_look.labelsBetweenSeparators) {
                // Labels stand mid-day, separators between days: a plot 408 wide with 5 labels has
                // its first label at 58 + 408 / 10 = 98 and its first separator at 58 + 408 / 5 =
                // 139.
                x = PlotLeft + (2 * index + 1) * m_plotWidth / (2 * labels);
                if (index > 0) {
                    const int separator = PlotLeft + index * m_plotWidth / labels;
                    m_canvas.Line(separator, PlotTop, separator, axisY, GridColour);
                }
            } else {
                // The first and last labels fall on the plot's outer columns: 58, 199, 341, 483
                // and 625 on the DAX chart. This spacing needs at least two labels.
                x = PlotLeft + index * (m_plotWidth - 1) / (labels - 1);
                m_canvas.Line(x, PlotTop, x, axisY - 1, GridColour);
            }
            m_canvas.Line(x, axisY, x, axisY + 4, AxisColour);
            const int left = std::clamp(x - TextWidth(label) / 2, 0, m_look.width - TextWidth(label));
            m_canvas.Text(left, axisY + 8, label, Ink);
        }
    }

    void PaintPriceLine()
    {
        Rgba lineColour = IndexLineColour;
        if (m_look.lineColouredByDirection)
            lineColour = m_prices.back() >= m_prices.front() ? RisingColour : FallingColour;
        const int axisY = PlotTop + m_plotHeight;
        for (std::size_t index = 0; index + 1 < m_prices.size(); ++index) {
            const int x0 = XOf(static_cast<int>(index));
            const int x1 = XOf(static_cast<int>(index) + 1);
            const int y0 = YOf(m_prices[index]);
            const int y1 = YOf(m_prices[index + 1]);
            if (m_look.areaBelowLine.alpha != 0) {
                // Column x1 is left to the next segment, so that the translucent colour does not
                // go twice onto a column two segments share.
                for (int x = x0; x < x1; ++x) {
                    const int y = y0 + (y1 - y0) * (x - x0) / std::max(1, x1 - x0);
                    m_canvas.Line(x, y + 1, x, axisY - 1, m_look.areaBelowLine);
                }
            }
            m_canvas.Line(x0, y0, x1, y1, lineColour, 2);
        }
    }

    const ChartLook& m_look;
    std::vector<double> m_prices;
    PixelCanvas m_canvas;
    int m_plotWidth;
    int m_plotHeight;
    double m_lowest { 0 };
    double m_highest { 0 };
};

}

PixelCanvas DrawChart(ChartKind kind, std::chrono::system_clock::time_point when)
{
    const ChartLook look = LookOf(kind);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Adding the kind gives different kinds drawn in the same millisecond different walks, while
    // the same kind and moment repeat the same chart.
    const std::uint64_t seed = static_cast<std::uint64_t>(milliseconds) * 3 + static_cast<std::uint64_t>(kind);
    return ChartPainter(look, RandomWalk(look, seed)).Paint(TimeOfDay(when));
}
