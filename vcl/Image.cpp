#include "vcl/Image.h"

#include "vcl/Bitmap.h"

#include <QPainter>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace {

// Qt converts 24-bit blue, green, red pictures through its generic path, pixel by pixel: drawing
// one costs more than blending a chart. Here each pixel is one 4-byte load of its blue, green
// and red (and the next pixel's blue, which the opaque alpha replaces); the last of a row is
// read byte by byte, so that no read passes the picture's end.
QImage ScreenImage(const QImage& picture)
{
    if (picture.format() != QImage::Format_BGR888)
        return picture.convertToFormat(QImage::Format_RGB32);
    QImage screen(picture.size(), QImage::Format_RGB32);
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* source = picture.constScanLine(y);
        auto* target = reinterpret_cast<QRgb*>(screen.scanLine(y));
        int x = 0;
        for (; x + 1 < width; ++x, source += 3) {
            std::uint32_t bytes = 0;
            std::memcpy(&bytes, source, sizeof bytes);
            target[x] = qFromLittleEndian(bytes) | 0xFF000000u;
        }
        target[x] = qRgb(source[2], source[1], source[0]);
    }
    return screen;
}

}

void TImage::AssignPicture(const TBitmap& bitmap)
{
    m_picture = ScreenImage(bitmap.Image());
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}
