#include "window/vcl/Accessibility.h"

#include "window/vcl/Controls.h"
#include "window/vcl/Form.h"
#include "window/vcl/Image.h"

#include <QAccessibleWidget>

namespace {

// A label, named by its text. Given a link address, it is a link that carries the address as its
// description (Qt's AT-SPI bridge has no hyperlink interface) and is pressed as the mouse clicks
// it. Qt asks for a label's interface as soon as it has a caption, and keeps what it got, so the
// address is looked at each time, not when the interface is made.
class AccessibleLabel : public QAccessibleWidget {
public:
    explicit AccessibleLabel(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override { return IsLink() ? QAccessible::Link : QAccessible::StaticText; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return Label().text();
        if (kind == QAccessible::Description && IsLink())
            return QString::fromStdString(Label().LinkAddress());
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (CanBePressed())
            names << pressAction();
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() && CanBePressed())
            Label().Click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TLabel& Label() const { return static_cast<TLabel&>(*widget()); }
    bool IsLink() const { return !Label().LinkAddress().empty(); }
    // As a hidden link cannot be clicked.
    bool CanBePressed() const { return IsLink() && Label().isVisible(); }
};

// Asked for every object a screen reader reaches, before the toolkit's own interfaces; nullptr
// leaves the object to them.
QAccessibleInterface* ProgramInterface(const QString&, QObject* object)
{
    if (auto* form = dynamic_cast<TForm*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    if (auto* image = dynamic_cast<TImage*>(object))
        return new QAccessibleWidget(image, QAccessible::Graphic);
    if (auto* label = dynamic_cast<TLabel*>(object))
        return new AccessibleLabel(label);
    return nullptr;
}

}

AccessibleInterfaces::AccessibleInterfaces()
{
    QAccessible::installFactory(ProgramInterface);
}

AccessibleInterfaces::~AccessibleInterfaces()
{
    QAccessible::removeFactory(ProgramInterface);
}
