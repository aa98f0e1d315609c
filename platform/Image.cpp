/*
 * Keeps a bitmap's image and paints it unscaled at the top left corner.
 */
#include "Image.h"

#include "Bitmap.h"

#include <QPainter>

void TImage::AssignPicture(const TBitmap& bitmap)
{
    m_picture = bitmap.Image();
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}
