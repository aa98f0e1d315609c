// A top-level window with the form designer's members: caption, outer size and place, and the
// create and close events.
#pragma once

#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>

class TForm : public QWidget {
public:
    TForm();

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    // The outer size and place, frame and caption bar included: the client area plus the frame
    // the window system reports (none without a window manager).
    int Left() const { return frameGeometry().x(); }
    int Top() const { return frameGeometry().y(); }
    int Width() const;
    int Height() const;
    void SetWidth(int width);
    void SetHeight(int height);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    // The window cannot be resized by the user: the client area keeps this size.
    void SetFixedClientSize(int width, int height);

    // Tab order: the given controls in this order.
    void SetTabOrder(std::initializer_list<QWidget*> controls);

    std::function<void()> OnCreate;
    std::function<void()> OnClose;

    // Runs the create handler; called once by the application after construction.
    void DoCreate();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize FrameExtent() const;
};
