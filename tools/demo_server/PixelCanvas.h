// An RGBA picture in memory with the few drawing operations the demo charts need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha { 255 };
};

// Drawing replaces pixels, alpha included, and clips at the edges.
class PixelCanvas {
public:
    PixelCanvas(int width, int height, Rgba background);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Rows top first, four bytes per pixel in the order red, green, blue, alpha.
    const std::vector<std::uint8_t>& Pixels() const { return m_pixels; }

    void SetPixel(int x, int y, Rgba colour);
    void FillRect(int left, int top, int width, int height, Rgba colour);
    // A line of the given thickness from one point to the other, both ends included.
    void Line(int x0, int y0, int x1, int y1, Rgba colour, int thickness = 1);
    // Text in the built-in font, each font pixel drawn as a scale x scale square.
    void Text(int left, int top, const std::string& text, Rgba colour, int scale = 1);

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

// The width that Text needs for the text at that scale.
int TextWidth(const std::string& text, int scale = 1);
