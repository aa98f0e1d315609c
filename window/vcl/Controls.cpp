#include "window/vcl/Controls.h"

#include "window/vcl/Application.h"

#include <QKeyEvent>
#include <QMouseEvent>

QFont MakeFont(const char* face, int pixelHeight, TFontStyle style)
{
    QFont font(QString::fromLatin1(face));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setUnderline(style == TFontStyle::fsUnderline);
    return font;
}

TButton::TButton(QWidget* parent) : TControl(parent)
{
    connect(this, &QPushButton::clicked, this, [this] { Application->HandleEvent(OnClick); });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // Qt presses a button by Return only as a dialog's default; the window's buttons take it
    // whenever they have the focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TLabel::SetFontColor(const QColor& color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

// A click is a press and a release of the left button over the label.
void TLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    bool clicked = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (clicked)
        Click();
}

void TLabel::Click()
{
    Application->HandleEvent(OnClick);
}
