// An RGBA picture in memory with the few drawing operations the charts need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha { 255 };

    bool operator==(const Rgba&) const = default;
};

struct Point {
    int x;
    int y;
};

// Drawing replaces pixels, alpha included, and clips at the edges; blending lays a colour over
// what a pixel shows, by the colour's alpha.
class PixelCanvas {
public:
    PixelCanvas(int width, int height, Rgba background);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Rows top first, four bytes per pixel in the order red, green, blue, alpha.
    const std::vector<std::uint8_t>& Pixels() const { return m_pixels; }
    Rgba PixelAt(int x, int y) const;
    // Every pixel's alpha is 255.
    bool Opaque() const;

    void SetPixel(int x, int y, Rgba color);
    // Porter and Duff's "source over": the colour over the pixel, by the colour's alpha.
    void BlendPixel(int x, int y, Rgba color);
    void FillRect(int left, int top, int width, int height, Rgba color);
    // A line of the given thickness from one point to the other, both ends included.
    void Line(int x0, int y0, int x1, int y1, Rgba color, int thickness = 1);
    // A line of the given thickness through the points in turn, blended over what the pixels
    // show, each pixel once however many pieces of the line cover it.
    void BlendPolyline(const std::vector<Point>& points, Rgba color, int thickness);
    // Text in the built-in font, each font pixel drawn as a scale x scale square.
    void Text(int left, int top, const std::string& text, Rgba color, int scale = 1);

private:
    // Walks the line from one point to the other, handing the square of the thickness around
    // each step to stamp, clipped at the edges.
    template <typename Stamp>
    void WalkLine(int x0, int y0, int x1, int y1, int thickness, Stamp stamp) const;
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    std::size_t At(int x, int y) const;

    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

// The width that Text needs for the text at that scale.
int TextWidth(const std::string& text, int scale = 1);
