// The main window as it is created: place and size, captions, fonts, visibility, enabled state,
// tab order, the timer, the author link, and what screen readers are told of them.
#include "window/Unit1.h"

#include "opener/ShellOpener.h"
#include "window/vcl/Bitmap.h"

#include "testing/BitmapPixels.h"
#include "testing/ChildProcess.h"
#include "testing/QtTestApp.h"
#include "testing/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        m_form = std::make_unique<TForm1>();
    }

    TForm1& Form() { return *m_form; }

private:
    std::unique_ptr<TForm1> m_form;
};

TEST_F(WindowTest, WindowPlaceSizeAndCaption)
{
    TForm1& form = Form();
    EXPECT_EQ(form.Caption(), "Chartulo by Brelom");
    EXPECT_FALSE(form.isVisible());
    for (bool shown : { false, true }) {
        SCOPED_TRACE(shown ? "shown" : "as created");
        if (shown)
            form.show();
        EXPECT_EQ(form.Left(), 192);
        EXPECT_EQ(form.Top(), 106);
        EXPECT_EQ(form.ClientWidth(), 411);
        EXPECT_EQ(form.ClientHeight(), 211);
        // The outer size is the client area and the frame, as far as the window system tells one.
        EXPECT_EQ(form.Width(), form.frameGeometry().width());
        EXPECT_EQ(form.Height(), form.frameGeometry().height());
    }
}

// The rotation sizes the window by its outer size; the client area takes what the frame leaves.
TEST_F(WindowTest, OuterSizeSetsTheClientAreaInsideTheFrame)
{
    TForm1& form = Form();
    form.show();
    const QSize frame = form.frameGeometry().size() - form.geometry().size();
    form.SetWidth(520);
    form.SetHeight(330);
    EXPECT_EQ(form.Width(), 520);
    EXPECT_EQ(form.Height(), 330);
    EXPECT_EQ(form.ClientWidth(), 520 - frame.width());
    EXPECT_EQ(form.ClientHeight(), 330 - frame.height());
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

TEST_F(WindowTest, FixedSizeWithoutMaximizeBox)
{
    EXPECT_EQ(Form().minimumSize(), QSize(411, 211));
    EXPECT_EQ(Form().maximumSize(), QSize(411, 211));
    const Qt::WindowFlags flags = Form().windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

struct ControlCase {
    const char* name;
    QWidget* widget;
    QRect bounds;
    std::string caption;
    bool visible;
    int fontPixels;
};

std::string TextOf(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text().toStdString();
    return {};
}

TEST_F(WindowTest, ControlsAsCreated)
{
    TForm1& form = Form();
    const ControlCase cases[] = {
        { "Image1", form.Image1, { 8, 8, 315, 190 }, "", false, 11 },
        { "Label1", form.Label1, { 336, 184, 68, 13 }, AuthorAddress, true, 11 },
        { "CheckBox3", form.CheckBox3, { 336, 64, 97, 17 }, "W20 5days", true, 11 },
        { "CheckBox2", form.CheckBox2, { 336, 40, 97, 17 }, "W20 intra", true, 11 },
        { "CheckBox1", form.CheckBox1, { 336, 16, 97, 17 }, "DAX", true, 11 },
        { "Button1", form.Button1, { 8, 8, 315, 190 }, "Start!", true, 32 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->parentWidget(), &form);
        EXPECT_EQ(c.widget->geometry(), c.bounds);
        EXPECT_EQ(TextOf(c.widget), c.caption);
        EXPECT_EQ(!c.widget->isHidden(), c.visible);
        EXPECT_TRUE(c.widget->isEnabled());
        // "MS Sans Serif" is asked for; whatever face stands in keeps the pixel height.
        EXPECT_EQ(c.widget->font().family(), "MS Sans Serif");
        EXPECT_EQ(c.widget->font().pixelSize(), c.fontPixels);
        EXPECT_EQ(QFontInfo(c.widget->font()).pixelSize(), c.fontPixels);
    }
    EXPECT_TRUE(form.CheckBox1->Checked());
    EXPECT_TRUE(form.CheckBox2->Checked());
    EXPECT_TRUE(form.CheckBox3->Checked());
    EXPECT_EQ(form.font().pixelSize(), 11);
}

// The switches reach past the client area's right edge and are clipped there, so their captions
// must end before it: the last column any of a caption's pixels reach lies inside.
TEST_F(WindowTest, SwitchCaptionsEndInsideTheClientArea)
{
    TForm1& form = Form();
    for (TCheckBox* box : { form.CheckBox1, form.CheckBox2, form.CheckBox3 }) {
        SCOPED_TRACE(box->Caption());
        const QImage drawn = box->grab().toImage();
        const QRgb background = drawn.pixel(drawn.width() - 1, 0);
        int lastColumn = -1;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) != background)
                    lastColumn = std::max(lastColumn, x);
            }
        }
        // Past the tick box: the caption itself was drawn.
        EXPECT_GT(lastColumn, 20);
        EXPECT_LT(box->Left() + lastColumn, form.ClientWidth());
    }
}

TEST_F(WindowTest, AuthorLinkLooksLikeALinkAndFitsItsLabel)
{
    TLabel& label = *Form().Label1;
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.width());
    EXPECT_EQ(std::string(AuthorAddress).find("://"), std::string::npos);
}

TEST_F(WindowTest, TabOrderRunsFromTheButtonThroughTheSwitches)
{
    TForm1& form = Form();
    std::vector<QWidget*> order;
    QWidget* widget = form.Button1;
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != form.Button1 && order.size() < 10);
    const std::vector<QWidget*> expected { form.Button1, form.CheckBox1, form.CheckBox2, form.CheckBox3 };
    EXPECT_EQ(order, expected);
}

// A focused push button is pressed by Space, Return and Enter; a switch is toggled by Space only.
TEST_F(WindowTest, ReturnAndEnterPressTheFocusedButtonButNotASwitch)
{
    TForm1& form = Form();
    int clicks = 0;
    form.Button1->OnClick = [&] { ++clicks; };
    for (Qt::Key key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter }) {
        SCOPED_TRACE(key);
        const int before = clicks;
        QTest::keyClick(form.Button1, key);
        EXPECT_EQ(clicks, before + 1);
        QTest::keyClick(form.CheckBox1, key);
        EXPECT_EQ(form.CheckBox1->Checked(), key != Qt::Key_Space);
        form.CheckBox1->SetChecked(true);
    }
}

// As the window opens, "Start!" has the focus: Return pressed in the new window starts.
TEST_F(WindowTest, StartHasTheFocusWhenTheWindowOpens)
{
    TForm1& form = Form();
    int clicks = 0;
    form.Button1->OnClick = [&] { ++clicks; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Button1);
    // To the window, as the keyboard sends it; the window hands it to whatever has the focus.
    QTest::keyClick(form.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WindowTest, TimerStartsOffWithFiveSeconds)
{
    EXPECT_FALSE(Form().Timer1->Enabled());
    EXPECT_EQ(Form().Timer1->Interval(), 5000);
}

// The picture control shows its picture unscaled from its top-left corner and keeps its own
// copy: the bitmap it came from may be gone at once.
TEST_F(WindowTest, PictureShowsUnscaledAtTheTopLeftAndOutlivesItsBitmap)
{
    TImage& image = *Form().Image1;
    image.SetVisible(true);
    {
        TBitmap picture;
        picture.SetWidth(3);
        picture.SetHeight(2);
        // Red and blue at the top corners, black at the bottom-right; the rest of the picture is white.
        SetPixel24(picture, 0, 0, { 0, 0, 0xFF });
        SetPixel24(picture, 2, 0, { 0xFF, 0, 0 });
        SetPixel24(picture, 2, 1, { 0, 0, 0 });
        image.AssignPicture(picture);
    }
    const QImage shown = image.grab().toImage();
    EXPECT_EQ(shown.size(), QSize(315, 190));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(1, 0), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(2, 0), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(2, 1), QColor(Qt::black));
    // Beyond the picture: the window's own background, neither the picture stretched nor white.
    EXPECT_NE(shown.pixelColor(3, 1), QColor(Qt::black));
    EXPECT_NE(shown.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_NE(shown.pixelColor(100, 100), QColor(Qt::black));
    EXPECT_NE(shown.pixelColor(100, 100), QColor(Qt::white));
}

// A stand-in for the desktop's opener, first on PATH while it lives: it records each address it
// is asked to open, one a line, and which of the descriptors it was given are sockets.
class StandInOpener {
public:
    StandInOpener() : m_path(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        m_folder.Write("xdg-open",
            "#!/bin/sh\n"
            "cd \"$(dirname \"$0\")\"\n"
            "ls -l /proc/$$/fd | grep -o 'socket:.*' >>sockets\n"
            "printf '%s\\n' \"$1\" >>opened\n");
        std::filesystem::permissions(m_folder.File("xdg-open"), std::filesystem::perms::owner_all);
        ::setenv("PATH", (m_folder.Path().string() + ":" + m_path).c_str(), 1);
    }
    ~StandInOpener() { ::setenv("PATH", m_path.c_str(), 1); }

    // What it opened once it has opened `count` addresses, or what it had when 10 s passed.
    std::string Opened(std::size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string opened;
        while (std::chrono::steady_clock::now() < deadline) {
            opened = std::filesystem::exists(m_folder.File("opened")) ? m_folder.Read("opened") : "";
            if (static_cast<std::size_t>(std::count(opened.begin(), opened.end(), '\n')) >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return opened;
    }

    // The sockets among its descriptors, once it has opened an address.
    std::string Sockets() const { return m_folder.Read("sockets"); }

private:
    TempDir m_folder;
    std::string m_path;
};

TEST_F(WindowTest, AuthorLinkClickOpensTheAddressAndLeavesTheWindowAlone)
{
    const StandInOpener browser;
    const ShellOpener opener(AuthorUrl());
    TForm1& form = Form();
    form.show();
    const QRect before = form.geometry();

    const QPoint inside = form.Label1->rect().center();
    QTest::mouseClick(form.Label1, Qt::RightButton, {}, inside);
    // A press on the label released elsewhere is no click.
    QTest::mousePress(form.Label1, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(form.Label1, Qt::LeftButton, {}, QPoint(-5, -5));
    QTest::mouseClick(form.Label1, Qt::LeftButton, {}, inside);
    // Requests are taken in order: had anything before the click been opened, it would stand first.
    EXPECT_EQ(browser.Opened(1), "http://brelom.test\n");

    EXPECT_EQ(form.geometry(), before);
    EXPECT_EQ(form.Caption(), "Chartulo by Brelom");
    EXPECT_TRUE(form.Label1->isVisible());
    EXPECT_TRUE(form.Button1->isVisible());
}

// Made while standard input is closed, as some launchers start a program, the opener's socket
// takes descriptor 0. The opener still ends once the program's end closes, and the browser gets
// the standard descriptors only.
TEST(ShellOpenerTest, EndsWithTheProgramsEndAndHandsTheBrowserNoSocket)
{
    const StandInOpener browser;
    const ChildOutcome outcome = InChildProcess(
        [] {
            // A destructor that waits for an opener which never ends is ended here.
            ::alarm(10);
            return ::close(STDIN_FILENO) == 0 ? "" : "standard input could not be closed";
        },
        [&] {
            {
                const ShellOpener opener("http://brelom.test");
                opener.Open();
                if (browser.Opened(1).empty())
                    return "nothing opened";
            }
            return "ended";
        });
    EXPECT_EQ(outcome.text, "ended");
    EXPECT_EQ(browser.Sockets(), "");
}

// Clicks in quick succession open the address once; a click after the interval opens it again.
TEST(ShellOpenerTest, OpensAtMostOnceEveryFewSeconds)
{
    const StandInOpener browser;
    const ShellOpener opener("http://brelom.test");
    const auto first = std::chrono::steady_clock::now();
    for (int click = 0; click < 5; ++click)
        opener.Open();
    EXPECT_EQ(browser.Opened(1), "http://brelom.test\n");
    while (std::chrono::steady_clock::now() - first < ShellOpener::LeastInterval + std::chrono::milliseconds(100))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opener.Open();
    EXPECT_EQ(browser.Opened(2), "http://brelom.test\nhttp://brelom.test\n");
}

// Screen readers are told what each control is: the window a frame named by its caption, the
// picture an image, the author link a link that carries its address and is pressed as a click
// opens it; the switches and Start! are what the toolkit makes of them.
TEST_F(WindowTest, ScreenReadersAreToldWhatEachControlIs)
{
    const StandInOpener browser;
    const ShellOpener opener(AuthorUrl());
    TForm1& form = Form();
    form.show();
    struct Told {
        QWidget* control;
        QAccessible::Role role;
        const char* name;
    };
    const Told told[] = {
        { &form, QAccessible::Window, "Chartulo by Brelom" },
        { form.Image1, QAccessible::Graphic, "" },
        { form.Button1, QAccessible::Button, "Start!" },
        { form.CheckBox1, QAccessible::CheckBox, "DAX" },
        { form.CheckBox2, QAccessible::CheckBox, "W20 intra" },
        { form.CheckBox3, QAccessible::CheckBox, "W20 5days" },
        { form.Label1, QAccessible::Link, "brelom.test" },
    };
    for (const Told& control : told) {
        SCOPED_TRACE(control.name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control.control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), control.role);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), control.name);
    }

    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(form.Label1);
    EXPECT_EQ(link->text(QAccessible::Description).toStdString(), "http://brelom.test");
    ASSERT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(browser.Opened(1), "http://brelom.test\n");
    // Once hidden, as when a chart is shown, the link can no more be pressed than clicked.
    form.Label1->SetVisible(false);
    EXPECT_FALSE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

}
