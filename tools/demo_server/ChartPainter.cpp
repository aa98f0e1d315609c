/*
 * Paints a price series onto a pixel canvas, and makes such a series by a seeded random walk.
 * PaintChart builds a painter for one picture: the constructor fixes the plot's rectangle and the
 * price range, from which XOf and YOf map prices to pixels for the painting steps. The steps share
 * one canvas and run from back to front, grid before area and area before line. An empty title
 * takes the margins away and leaves out heading, axes and labels.
 */
#include "tools/demo_server/ChartPainter.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

constexpr Rgba Ink { 30, 30, 30 };
constexpr Rgba AxisColor { 70, 70, 70 };
constexpr Rgba GridColor { 215, 215, 215 };
constexpr Rgba RisingColor { 0, 130, 60 };
constexpr Rgba FallingColor { 200, 30, 30 };
constexpr Rgba IndexLineColor { 0, 70, 160 };

// The room a titled chart keeps around its plot for the heading and the axes' labels.
constexpr int LabeledPlotLeft = 58;
constexpr int LabeledPlotRight = 14;
constexpr int LabeledPlotTop = 36;
constexpr int LabeledPlotBottom = 22;
constexpr int HorizontalGridLines = 5;

std::string Formatted(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

class ChartPainter {
public:
    // Needs at least two prices: the range is read from the smallest and largest, and XOf divides
    // by the count less one. Look and prices are only referred to, so both must outlive the
    // painter.
    ChartPainter(const ChartLook& look, const std::vector<double>& prices)
        : m_look(look)
        , m_prices(prices)
        , m_canvas(look.width, look.height, look.background)
        , m_labeled(!look.title.empty())
        , m_plotLeft(m_labeled ? LabeledPlotLeft : 0)
        , m_plotTop(m_labeled ? LabeledPlotTop : 0)
        , m_plotWidth(look.width - m_plotLeft - (m_labeled ? LabeledPlotRight : 0))
        , m_plotHeight(look.height - m_plotTop - (m_labeled ? LabeledPlotBottom : 0))
        // Thin enough for the small charts and still seen on the large ones.
        , m_lineThickness(std::max(2, look.height / 150))
    {
        const auto [lowest, highest] = std::minmax_element(m_prices.begin(), m_prices.end());
        // The margin of at least 1.0 keeps YOf from dividing by zero: prices all at 100 get the
        // range 99 to 101.
        const double margin = std::max(1.0, (*highest - *lowest) * 0.1);
        m_lowest = *lowest - margin;
        m_highest = *highest + margin;
    }

    PixelCanvas Paint(const std::string& timeOfDay)
    {
        m_canvas.FillRect(m_plotLeft, m_plotTop, m_plotWidth, m_plotHeight, m_look.plotBackground);
        PaintPriceGrid();
        PaintTimeAxis();
        PaintAreaBelowLine();
        PaintPriceLine();
        if (m_labeled) {
            PaintHeading(timeOfDay);
            m_canvas.Line(m_plotLeft, m_plotTop, m_plotLeft, AxisY(), AxisColor);
            m_canvas.Line(m_plotLeft, AxisY(), m_plotLeft + m_plotWidth, AxisY(), AxisColor);
        }
        // A member is not moved by a plain return; this avoids copying the pixels but leaves the
        // painter without its picture, so Paint is for one call.
        return std::move(m_canvas);
    }

private:
    int AxisY() const { return m_plotTop + m_plotHeight; }
    // Without a title, 160 prices on a picture 400 wide run from column 0 to column 399. With more
    // prices than columns, neighbours share a column.
    int XOf(std::size_t index) const
    {
        return m_plotLeft + static_cast<int>(index) * (m_plotWidth - 1) / (static_cast<int>(m_prices.size()) - 1);
    }
    int YOf(double price) const
    {
        return m_plotTop + static_cast<int>((m_highest - price) / (m_highest - m_lowest) * (m_plotHeight - 1));
    }

    void PaintHeading(const std::string& timeOfDay)
    {
        m_canvas.Text(10, 8, m_look.title, Ink, 2);
        const int subtitleLeft = 10 + TextWidth(m_look.title, 2) + 10;
        m_canvas.Text(subtitleLeft, 15, m_look.subtitle, Ink);

        const double change = (m_prices.back() - m_prices.front()) / m_prices.front() * 100.0;
        const std::string last = Formatted("%.2f", m_prices.back());
        const std::string changeText = Formatted("%+.2f%%", change);
        const int priceLeft = subtitleLeft + TextWidth(m_look.subtitle) + 16;
        m_canvas.Text(priceLeft, 15, last, Ink);
        m_canvas.Text(priceLeft + TextWidth(last) + 8, 15, changeText, change >= 0 ? RisingColor : FallingColor);

        m_canvas.Text(m_look.width - 10 - TextWidth(timeOfDay, 2), 8, timeOfDay, Ink, 2);
    }

    void PaintPriceGrid()
    {
        for (int line = 0; line < HorizontalGridLines; ++line) {
            const double price = m_lowest + (m_highest - m_lowest) * (line + 0.5) / HorizontalGridLines;
            const int y = YOf(price);
            m_canvas.Line(m_plotLeft + 1, y, m_plotLeft + m_plotWidth - 1, y, GridColor);
            if (!m_labeled)
                continue;
            m_canvas.Line(m_plotLeft - 4, y, m_plotLeft, y, AxisColor);
            const std::string label = Formatted("%.0f", price);
            m_canvas.Text(m_plotLeft - 8 - TextWidth(label), y - 3, label, Ink);
        }
    }

    void PaintTimeAxis()
    {
        const int labels = static_cast<int>(m_look.timeLabels.size());
        for (int index = 0; index < labels; ++index) {
            int x = 0;
            if (m_look.labelsBetweenSeparators) {
                x = m_plotLeft + (2 * index + 1) * m_plotWidth / (2 * labels);
                if (index > 0) {
                    const int separator = m_plotLeft + index * m_plotWidth / labels;
                    m_canvas.Line(separator, m_plotTop, separator, AxisY(), GridColor);
                }
            } else {
                // Spreads the labels from the plot's first column to its last. The divisor allows
                // no labels at all, when the loop does not run, or at least two.
                x = m_plotLeft + index * (m_plotWidth - 1) / (labels - 1);
                m_canvas.Line(x, m_plotTop, x, AxisY() - 1, GridColor);
            }
            if (!m_labeled)
                continue;
            const std::string& label = m_look.timeLabels[static_cast<std::size_t>(index)];
            m_canvas.Line(x, AxisY(), x, AxisY() + 4, AxisColor);
            // Centred on the tick but pushed inwards at the picture's edges. A label must not be
            // wider than the picture, as clamp needs a lower bound no greater than the upper.
            const int left = std::clamp(x - TextWidth(label) / 2, 0, m_look.width - TextWidth(label));
            m_canvas.Text(left, AxisY() + 8, label, Ink);
        }
    }

    // Depth counts pixels below the line, 0 being the first. With alphas 40 to 200, 16 steps and a
    // plot 400 high, each step is 25 pixels deep: depth 0 gives 40, depth 200 is step 8 and gives
    // 40 + 160 * 8 / 15 = 125, and depth 399 is step 15 and gives 200. The alpha may also fall
    // towards the bottom, since the difference is a signed int.
    Rgba AreaColorAt(int depth) const
    {
        const int height = std::max(1, m_plotHeight);
        // A step count of 1 is treated like 0, as a smooth change, because steps - 1 is a divisor
        // below.
        const int steps = m_look.areaAlphaSteps > 1 ? m_look.areaAlphaSteps : height + 1;
        const int step = std::min(steps - 1, depth * steps / height);
        Rgba color = m_look.areaBelowLine;
        color.alpha = static_cast<std::uint8_t>(color.alpha + (m_look.areaAlphaAtBottom - color.alpha) * step / (steps - 1));
        return color;
    }

    void PaintAreaBelowLine()
    {
        if (m_look.areaBelowLine.alpha == 0)
            return;
        for (std::size_t index = 0; index + 1 < m_prices.size(); ++index) {
            const int x0 = XOf(index);
            const int x1 = XOf(index + 1);
            const int y0 = YOf(m_prices[index]);
            const int y1 = YOf(m_prices[index + 1]);
            // Stops before x1, so a column shared by two segments is blended once and not darkened
            // twice. From (10, 100) to (14, 110) the line's height in columns 10 to 13 is 100,
            // 102, 105 and 107.
            for (int x = x0; x < x1; ++x) {
                const int lineY = y0 + (y1 - y0) * (x - x0) / std::max(1, x1 - x0);
                for (int y = lineY + 1; y < AxisY(); ++y)
                    m_canvas.BlendPixel(x, y, AreaColorAt(y - lineY - 1));
            }
        }
    }

    // The line, opaque, on a rim of half its colour that softens its edges.
    void PaintPriceLine()
    {
        Rgba lineColor = IndexLineColor;
        if (m_look.lineColoredByDirection)
            lineColor = m_prices.back() >= m_prices.front() ? RisingColor : FallingColor;
        std::vector<Point> points;
        for (std::size_t index = 0; index < m_prices.size(); ++index)
            points.push_back({ XOf(index), YOf(m_prices[index]) });
        // The rim must come before the line: blended afterwards, it would tint the opaque pixels.
        // Its extra thickness of 2 is what shows beside the line.
        m_canvas.BlendPolyline(points, { lineColor.red, lineColor.green, lineColor.blue, 128 }, m_lineThickness + 2);
        for (std::size_t index = 0; index + 1 < points.size(); ++index)
            m_canvas.Line(points[index].x, points[index].y, points[index + 1].x, points[index + 1].y, lineColor, m_lineThickness);
    }

    const ChartLook& m_look;
    const std::vector<double>& m_prices;
    PixelCanvas m_canvas;
    // Must stay declared before the plot's members, and m_plotLeft and m_plotTop before the width
    // and height: members are initialised in the order of declaration, and the later ones read the
    // earlier.
    bool m_labeled;
    int m_plotLeft;
    int m_plotTop;
    int m_plotWidth;
    int m_plotHeight;
    // 2 for heights up to 449, 3 from 450, 4 from 600.
    int m_lineThickness;
    double m_lowest { 0 };
    double m_highest { 0 };
};

} // namespace

PixelCanvas PaintChart(const ChartLook& look, const std::vector<double>& prices, const std::string& timeOfDay)
{
    return ChartPainter(look, prices).Paint(timeOfDay);
}

// The opening price is the first of the points, so even a count of 0 gives one price.
std::vector<double> RandomWalk(double openingPrice, double largestStep, int points, std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> step(-largestStep, largestStep);
    std::vector<double> prices { openingPrice };
    while (static_cast<int>(prices.size()) < points)
        prices.push_back(prices.back() + step(generator));
    return prices;
}
