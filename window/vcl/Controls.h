// The window's controls with the form designer's members: place and size, visibility,
// enabled state, caption, font and click handler.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

enum class TFontStyle { fsRegular, fsUnderline };

// Asks for a face by name at a pixel height; a face that does not exist is substituted (the
// application object names the substitutes) or else replaced by a sans face of the same height.
QFont MakeFont(const char* face, int pixelHeight, TFontStyle style = TFontStyle::fsRegular);

template <class Widget>
class TControl : public Widget {
public:
    explicit TControl(QWidget* parent) : Widget(parent) {}

    int Left() const { return this->x(); }
    int Top() const { return this->y(); }
    int Width() const { return this->width(); }
    int Height() const { return this->height(); }
    void SetBounds(int left, int top, int width, int height) { this->setGeometry(left, top, width, height); }
    void SetWidth(int width) { this->resize(width, this->height()); }
    void SetHeight(int height) { this->resize(this->width(), height); }

    // The control's own flags, whatever its parent's state.
    bool Visible() const { return !this->isHidden(); }
    void SetVisible(bool visible) { this->setVisible(visible); }
    bool Enabled() const { return !this->testAttribute(Qt::WA_Disabled); }
    void SetEnabled(bool enabled) { this->setEnabled(enabled); }

    // What a screen reader names the control by, where its caption does not say it.
    void SetAccessibleName(const std::string& name) { this->setAccessibleName(QString::fromStdString(name)); }
};

class TButton : public TControl<QPushButton> {
public:
    explicit TButton(QWidget* parent);
    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    std::function<void()> OnClick;

protected:
    // Return and Enter press the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
};

class TCheckBox : public TControl<QCheckBox> {
public:
    explicit TCheckBox(QWidget* parent) : TControl(parent) {}
    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

class TLabel : public TControl<QLabel> {
public:
    explicit TLabel(QWidget* parent) : TControl(parent) {}
    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }
    void SetFontColor(const QColor& color);
    std::function<void()> OnClick;
    // Runs the click handler, as a click of the mouse on the label does.
    void Click();

    // The address that a click opens, told to screen readers, to which the label is a link.
    const std::string& LinkAddress() const { return m_linkAddress; }
    void SetLinkAddress(const std::string& address) { m_linkAddress = address; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed { false };
    std::string m_linkAddress;
};
