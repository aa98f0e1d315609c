#include "window/vcl/Form.h"

#include "window/vcl/Application.h"
#include "window/vcl/TimeText.h"

#include <QAccessible>
#include <QCloseEvent>

TForm::TForm()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
}

std::string TForm::Caption() const
{
    return windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption)
{
    const QString title = QString::fromStdString(caption);
    if (title == windowTitle())
        return;
    setWindowTitle(title);
    // The caption is the window's name to screen readers, but Qt tells them of a new name only
    // when the accessible name is set; one that keeps the name it read would miss the caption.
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
}

QSize TForm::FrameExtent() const
{
    return frameGeometry().size() - geometry().size();
}

int TForm::Width() const
{
    return width() + FrameExtent().width();
}

int TForm::Height() const
{
    return height() + FrameExtent().height();
}

void TForm::SetWidth(int width)
{
    SetFixedClientSize(std::max(width - FrameExtent().width(), 0), height());
}

void TForm::SetHeight(int height)
{
    SetFixedClientSize(width(), std::max(height - FrameExtent().height(), 0));
}

void TForm::SetFixedClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void TForm::SetTabOrder(std::initializer_list<QWidget*> controls)
{
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

void TForm::DoCreate()
{
    Application->HandleEvent(OnCreate);
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (!OnClose) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    Application->HandleEvent(OnClose);
}

void TForm::changeEvent(QEvent* event)
{
    // The regional settings changed: the time text follows them from now on.
    if (event->type() == QEvent::LocaleChange)
        ReloadLongTimeFormat();
    QWidget::changeEvent(event);
}
