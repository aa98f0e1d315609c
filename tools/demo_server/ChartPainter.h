// Paints a stock chart: a price line over a grid, with an area under the line, and, for a chart
// with a title, a heading with the last price and the time, and labelled axes around the plot.
#pragma once

#include "tools/demo_server/PixelCanvas.h"

#include <cstdint>
#include <string>
#include <vector>

struct ChartLook {
    int width;
    int height;
    // Without a title nothing is written: the plot takes the whole picture.
    std::string title {};
    std::string subtitle {};
    // Along the time axis, each with a grid line; written only with a title.
    std::vector<std::string> timeLabels;
    bool labelsBetweenSeparators { false }; // one label per day, days split by lines
    bool lineColoredByDirection { false };  // green for a rising day, red for a falling one
    Rgba background;                        // around the plot
    Rgba plotBackground;
    // The area under the line takes the colour's alpha just under the line and areaAlphaAtBottom
    // a plot's height below it, changing smoothly on the way or, with areaAlphaSteps, in that many
    // steps (few colours, for a palette); alpha 0 leaves the area out.
    Rgba areaBelowLine { 0, 0, 0, 0 };
    std::uint8_t areaAlphaAtBottom { 0 };
    int areaAlphaSteps { 0 };
};

// The prices from left to right across the plot; the time of day goes into the heading.
PixelCanvas PaintChart(const ChartLook& look, const std::vector<double>& prices, const std::string& timeOfDay);

// Prices that wander from the opening price by at most largestStep a step, the same for the same
// seed.
std::vector<double> RandomWalk(double openingPrice, double largestStep, int points, std::uint64_t seed);
