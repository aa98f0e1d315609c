#include "window/vcl/Image.h"

#include "window/vcl/Bitmap.h"
#include "window/vcl/ScreenRows.h"

#include <QPainter>

#include <cstdint>

namespace {

// Qt converts 24-bit blue, green, red pictures through its generic path, pixel by pixel: drawing
// one costs more than blending a chart.
QImage ScreenImage(const QImage& picture)
{
    if (picture.format() != QImage::Format_BGR888)
        return picture.convertToFormat(QImage::Format_RGB32);
    QImage screen(picture.size(), QImage::Format_RGB32);
    const ToScreenRow convert = ScreenRowConversion();
    for (int y = 0; y < picture.height(); ++y)
        convert(picture.constScanLine(y), reinterpret_cast<std::uint32_t*>(screen.scanLine(y)), picture.width());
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
