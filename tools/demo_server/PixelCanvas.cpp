// Drawing into the charts' RGBA pictures.
#include "tools/demo_server/PixelCanvas.h"

#include "tools/demo_server/PixelFont.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

PixelCanvas::PixelCanvas(int width, int height, Rgba background)
    : m_width(width)
    , m_height(height)
    , m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
{
    FillRect(0, 0, width, height, background);
}

// Gives the index of the pixel's red byte: at width 480, (3, 2) gives (2 * 480 + 3) * 4 = 3852.
// Nothing is checked here, so the coordinates must lie inside the canvas; the same holds for
// PixelAt.
std::size_t PixelCanvas::At(int x, int y) const
{
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)) * 4;
}

Rgba PixelCanvas::PixelAt(int x, int y) const
{
    const std::uint8_t* pixel = m_pixels.data() + At(x, y);
    return { pixel[0], pixel[1], pixel[2], pixel[3] };
}

// Looks at every fourth byte from index 3, the alphas, and stops at the first that is not 255. A
// canvas without pixels counts as opaque.
bool PixelCanvas::Opaque() const
{
    for (std::size_t alpha = 3; alpha < m_pixels.size(); alpha += 4) {
        if (m_pixels[alpha] != 255)
            return false;
    }
    return true;
}

void PixelCanvas::SetPixel(int x, int y, Rgba color)
{
    if (!Inside(x, y))
        return;
    std::uint8_t* pixel = m_pixels.data() + At(x, y);
    pixel[0] = color.red;
    pixel[1] = color.green;
    pixel[2] = color.blue;
    pixel[3] = color.alpha;
}

void PixelCanvas::BlendPixel(int x, int y, Rgba color)
{
    if (!Inside(x, y))
        return;
    // Red with alpha 128 over opaque white: showing is 255 * 127 / 255 = 127 and the alpha 128 +
    // 127 = 255. Green and blue become 255 * 127 / 255 = 127, while red stays 255. The sum cannot
    // pass 255, because showing is at most 255 - color.alpha.
    const Rgba under = PixelAt(x, y);
    // What shows of the pixel under the colour, in 255ths; the result's alpha is the sum.
    const int showing = under.alpha * (255 - color.alpha) / 255;
    const int alpha = color.alpha + showing;
    // Both colours are fully transparent: the pixel stays as it is, and mix does not divide by
    // zero.
    if (alpha == 0)
        return;
    const auto mix = [&](std::uint8_t over, std::uint8_t below) {
        return static_cast<std::uint8_t>((over * color.alpha + below * showing) / alpha);
    };
    SetPixel(x, y, { mix(color.red, under.red), mix(color.green, under.green), mix(color.blue, under.blue),
        static_cast<std::uint8_t>(alpha) });
}

// Clipping is left to SetPixel, so the rectangle may reach over the edges. A width or height of
// zero or less draws nothing.
void PixelCanvas::FillRect(int left, int top, int width, int height, Rgba color)
{
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x)
            SetPixel(x, y, color);
    }
}

template <typename Stamp>
void PixelCanvas::WalkLine(int x0, int y0, int x1, int y1, int thickness, Stamp stamp) const
{
    // Bresenham's walk, a square of the thickness at every step.
    const int dx = std::abs(x1 - x0);
    // dy is kept negative, so error balances the steps in x against those in y. From (0, 0) to (3,
    // 1), dx is 3, dy -1 and error starts at 2; the walk visits (0, 0), (1, 0), (2, 1) and (3, 1).
    const int dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    // An odd thickness is centred on the step; an even one reaches one pixel further right and
    // down. Thickness 3 covers x0 - 1 to x0 + 1, thickness 4 covers x0 - 1 to x0 + 2.
    const int offset = (thickness - 1) / 2;
    int error = dx + dy;
    for (;;) {
        for (int y = std::max(0, y0 - offset); y < std::min(m_height, y0 - offset + thickness); ++y) {
            for (int x = std::max(0, x0 - offset); x < std::min(m_width, x0 - offset + thickness); ++x)
                stamp(x, y);
        }
        if (x0 == x1 && y0 == y1)
            return;
        // Taken once before either step, because both tests must judge the same error; a diagonal
        // step passes both.
        const int doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            x0 += stepX;
        }
        if (doubled <= dx) {
            error += dx;
            y0 += stepY;
        }
    }
}

void PixelCanvas::Line(int x0, int y0, int x1, int y1, Rgba color, int thickness)
{
    WalkLine(x0, y0, x1, y1, thickness, [&](int x, int y) { SetPixel(x, y, color); });
}

void PixelCanvas::BlendPolyline(const std::vector<Point>& points, Rgba color, int thickness)
{
    // One flag per pixel, gathered before any blending, since neighbouring squares overlap.
    // Blending alpha 128 twice over a transparent pixel would give 128 + 63 = 191 instead of 128.
    std::vector<bool> covered(m_pixels.size() / 4);
    // Written as index + 1 because size() - 1 would wrap around for an empty list. Fewer than two
    // points draw nothing.
    for (std::size_t index = 0; index + 1 < points.size(); ++index) {
        const Point from = points[index];
        const Point to = points[index + 1];
        WalkLine(from.x, from.y, to.x, to.y, thickness, [&](int x, int y) { covered[At(x, y) / 4] = true; });
    }
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (covered[At(x, y) / 4])
                BlendPixel(x, y, color);
        }
    }
}

void PixelCanvas::Text(int left, int top, const std::string& text, Rgba color, int scale)
{
    int x = left;
    for (const char character : text) {
        const auto rows = GlyphRows(character);
        for (int row = 0; row < GlyphHeight; ++row) {
            for (int column = 0; column < GlyphWidth; ++column) {
                // Column 0 tests bit 4 and column 4 tests bit 0. Clear bits paint nothing, so the
                // background stays visible between the strokes.
                if (rows[static_cast<std::size_t>(row)] & (0x10 >> column))
                    FillRect(x + column * scale, top + row * scale, scale, scale, color);
            }
        }
        x += GlyphAdvance * scale;
    }
}

// The blank column after the last character is left out: "DAX" at scale 2 needs (3 * 6 - 1) * 2 =
// 34 pixels.
int TextWidth(const std::string& text, int scale)
{
    if (text.empty())
        return 0;
    return (static_cast<int>(text.size()) * GlyphAdvance - 1) * scale;
}
