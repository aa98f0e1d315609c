// Drawing into the demo charts' RGBA pictures.
#include "tools/demo_server/PixelCanvas.h"

#include "tools/demo_server/PixelFont.h"

#include <cstddef>
#include <cstdlib>

PixelCanvas::PixelCanvas(int width, int height, Rgba background)
    : m_width(width)
    , m_height(height)
    , m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
{
    FillRect(0, 0, width, height, background);
}

void PixelCanvas::SetPixel(int x, int y, Rgba colour)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)) * 4;
    m_pixels[at] = colour.red;
    m_pixels[at + 1] = colour.green;
    m_pixels[at + 2] = colour.blue;
    m_pixels[at + 3] = colour.alpha;
}

void PixelCanvas::FillRect(int left, int top, int width, int height, Rgba colour)
{
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x)
            SetPixel(x, y, colour);
    }
}

void PixelCanvas::Line(int x0, int y0, int x1, int y1, Rgba colour, int thickness)
{
    // Bresenham's walk, stamping a square of the thickness at every step.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    const int offset = (thickness - 1) / 2;
    int error = dx + dy;
    for (;;) {
        FillRect(x0 - offset, y0 - offset, thickness, thickness, colour);
        if (x0 == x1 && y0 == y1)
            return;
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

void PixelCanvas::Text(int left, int top, const std::string& text, Rgba colour, int scale)
{
    int x = left;
    for (const char character : text) {
        const auto rows = GlyphRows(character);
        for (int row = 0; row < GlyphHeight; ++row) {
            for (int column = 0; column < GlyphWidth; ++column) {
                if (rows[static_cast<std::size_t>(row)] & (0x10 >> column))
                    FillRect(x + column * scale, top + row * scale, scale, scale, colour);
            }
        }
        x += GlyphAdvance * scale;
    }
}

int TextWidth(const std::string& text, int scale)
{
    if (text.empty())
        return 0;
    return (static_cast<int>(text.size()) * GlyphAdvance - 1) * scale;
}
