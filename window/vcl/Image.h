// A picture control: shows its picture unscaled at its top-left corner.
#pragma once

#include "window/vcl/Controls.h"

#include <QImage>
#include <QWidget>

class TBitmap;

class TImage : public TControl<QWidget> {
public:
    explicit TImage(QWidget* parent) : TControl(parent) {}

    // Takes its own copy of the bitmap's picture, in the screen's 32-bit format, so that every
    // repaint is a plain copy; the caller may free its bitmap at once.
    void AssignPicture(const TBitmap& bitmap);
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};
