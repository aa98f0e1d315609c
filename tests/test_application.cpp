// The application object: the error report's text and box, a failing FormCreate reported before
// the window shows, the message loop and its exit codes.
#include "platform/Exceptions.h"
#include "platform/TerminationRequest.h"
#include "window/Unit1.h"
#include "window/vcl/Application.h"

#include "testing/TempDir.h"

#include <QMessageBox>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>

namespace {

TEST(ErrorReportText, AppendsAFullStopAfterCharactersAboveIt)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        { "File not found", "File not found." },
        { "I/O error 123", "I/O error 123." },   // '3' is above '.'
        { "Error Reading File!", "Error Reading File!" }, // '!' is below '.'
        { "Ends with a full stop.", "Ends with a full stop." },
        { "Ends with a dash -", "Ends with a dash -" },
        { "Ends with a blank ", "Ends with a blank " },
        { "Ends with a slash /", "Ends with a slash /." },
        { "Ends with a bracket )", "Ends with a bracket )" },
        { "Ends with a letter", "Ends with a letter." },
        { "Ende \xC3\xBC", "Ende \xC3\xBC." },        // bytes of a UTF-8 letter are above '.'
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorReportText(c.message), c.shown);
    }
}

struct Report {
    std::string message;
    std::string title;
    bool mainWindowVisible;
};

// Each test has an application of its own, as a process has, with the program's title.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_application = std::make_unique<TApplication>(m_argumentCount, m_arguments);
        Application->SetTitle("Chartulo");
        Url1 = Url2 = Url3 = "";
        Stage = 0;
    }

    void TearDown() override
    {
        m_application.reset();
        Form1 = nullptr;
    }

    // Replaces the message boxes: the reports are collected with what the screen showed then.
    void CollectReports()
    {
        Application->SetErrorReport([this](const std::string& message, const std::string& title) {
            m_reports.push_back({ message, title, Form1 && Form1->isVisible() });
        });
    }

    // Runs the loop; the given steps run one after another once it is running.
    int RunWith(std::vector<std::function<void()>> steps)
    {
        int delay = 0;
        for (auto& step : steps)
            QTimer::singleShot(delay += 10, std::move(step));
        // A loop that does not end by itself ends here, with a code no test expects.
        QTimer::singleShot(10000, [] { Application->Terminate(99); });
        return Application->Run();
    }

    std::vector<Report> m_reports;
    // Each test runs in a folder of its own, where start-up looks for urls.dat.
    TempDir m_folder;

private:
    WorkingDirectory m_inFolder { m_folder.Path() };
    int m_argumentCount = 1;
    char m_programName[16] = "chartulo-test";
    char* m_arguments[2] = { m_programName, nullptr };
    std::unique_ptr<TApplication> m_application;
};

TEST_F(ApplicationTest, ReportShowsTheMessageUnderTheTitle)
{
    CollectReports();
    Application->HandleEvent([] { throw EInOutError(2, "File not found"); });
    Application->HandleEvent([] { throw Exception("Error Reading File!"); });
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[0].message, "File not found.");
    EXPECT_EQ(m_reports[0].title, "Chartulo");
    EXPECT_EQ(m_reports[1].message, "Error Reading File!");
}

TEST_F(ApplicationTest, AbortShowsNothing)
{
    CollectReports();
    Application->HandleEvent([] { throw EAbort(); });
    Application->HandleEvent([] {});
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(ApplicationTest, FailingFormCreateIsReportedBeforeTheWindowShowsAndStartUpGoesOn)
{
    CollectReports();
    Stage = 2;

    Application->CreateForm(Form1);

    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].message, "File not found.");
    EXPECT_EQ(m_reports[0].title, "Chartulo");
    EXPECT_FALSE(m_reports[0].mainWindowVisible);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Stage, 0);
    EXPECT_EQ(Url1, "");
    EXPECT_EQ(Url2, "");
    EXPECT_EQ(Url3, "");
    EXPECT_TRUE(Form1->CheckBox1->Checked() && Form1->CheckBox2->Checked() && Form1->CheckBox3->Checked());

    bool shownByTheLoop = false;
    EXPECT_EQ(RunWith({ [&] { shownByTheLoop = Form1->isVisible(); }, [] { Form1->close(); } }), 1);
    EXPECT_TRUE(shownByTheLoop);
    EXPECT_EQ(m_reports.size(), 1u);
}

TEST_F(ApplicationTest, FormCreateReadsTheThreeAddresses)
{
    m_folder.Write("urls.dat", "http://a/1.png\r\nhttp://b/2.png\rhttp://c/3.png\r\nhttp://d/4.png\r\n");
    CollectReports();
    Stage = 1;

    Application->CreateForm(Form1);

    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(Url1, "http://a/1.png");
    EXPECT_EQ(Url2, "http://b/2.png");
    EXPECT_EQ(Url3, "http://c/3.png");
    EXPECT_EQ(Stage, 0);
}

TEST_F(ApplicationTest, DirectoryNamedUrlsDatIsAccessDenied)
{
    std::filesystem::create_directory(m_folder.Path() / "urls.dat");
    CollectReports();

    Application->CreateForm(Form1);

    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].message, "File access denied.");
}

// The standard report before the loop runs: a modal box that waits for its OK, with the error
// icon, while the window is still hidden.
TEST_F(ApplicationTest, ReportBeforeTheLoopIsAModalBoxWaitingForOk)
{
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool mainWindowVisible = true;
    } seen;
    int attempts = 0;
    QTimer pressOk;
    QObject::connect(&pressOk, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (++attempts > 500)
                pressOk.stop();
            return;
        }
        pressOk.stop();
        seen = { box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
            Form1 && Form1->isVisible() };
        box->button(QMessageBox::Ok)->click();
    });
    pressOk.start(10);

    Application->CreateForm(Form1);

    EXPECT_EQ(seen.title, "Chartulo");
    EXPECT_EQ(seen.text, "File not found.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_FALSE(seen.mainWindowVisible);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

std::vector<QMessageBox*> ShownBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// While the loop runs a report does not wait: the handler returns, events go on, and a failure
// at every tick cannot pile up boxes without end.
TEST_F(ApplicationTest, ReportsWhileTheLoopRunsDoNotWaitAndAreLimited)
{
    m_folder.Write("urls.dat", "");
    Application->CreateForm(Form1);

    int reported = 0;
    std::vector<QString> texts;
    std::size_t shownAtTheEnd = 0;
    bool modal = false;
    const int exitCode = RunWith({
        [&] {
            for (int i = 1; i <= 7; ++i) {
                Application->HandleEvent([i] { throw Exception("Failure " + std::to_string(i)); });
                ++reported;
            }
        },
        [&] {
            for (QMessageBox* box : ShownBoxes()) {
                texts.push_back(box->text());
                modal = box->windowModality() == Qt::ApplicationModal;
            }
            shownAtTheEnd = ShownBoxes().size();
        },
        [] { Form1->close(); },
    });

    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(reported, 7);
    EXPECT_EQ(shownAtTheEnd, 5u);
    EXPECT_TRUE(modal);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<QString> { "Failure 3.", "Failure 4.", "Failure 5.", "Failure 6.", "Failure 7." }));
    EXPECT_TRUE(ShownBoxes().empty());
}

// Shows a report while the loop runs and hands its box to `look` before the window closes.
void WithReportBox(const std::string& message, const std::function<void(QMessageBox&)>& look)
{
    Application->CreateForm(Form1);
    QTimer::singleShot(10, [&] { Application->HandleEvent([&] { throw Exception(message); }); });
    QTimer::singleShot(30, [&] {
        const std::vector<QMessageBox*> boxes = ShownBoxes();
        if (boxes.size() == 1)
            look(*boxes.front());
        else
            ADD_FAILURE() << boxes.size() << " boxes shown";
        Form1->close();
    });
    QTimer::singleShot(10000, [] { Application->Terminate(99); });
    EXPECT_EQ(Application->Run(), 1);
}

// A server's status line is the server's words: shown as they are, never as markup.
TEST_F(ApplicationTest, ReportShowsMarkupAsPlainText)
{
    m_folder.Write("urls.dat", "");
    const std::string statusLine = "HTTP/1.0 404 <h1><font color=red>PAY NOW</font></h1><table><tr><td>x</td></tr></table>";
    WithReportBox(statusLine, [&](QMessageBox& box) {
        EXPECT_EQ(box.text().toStdString(), statusLine + ".");
        EXPECT_TRUE(box.detailedText().isEmpty());
        // Drawn as markup, "PAY NOW" would be red; the error icon beside it is, so only the text
        // is looked at.
        const QList<QLabel*> labels = box.findChildren<QLabel*>();
        const auto text = std::find_if(labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == box.text(); });
        ASSERT_NE(text, labels.end());
        const QImage shown = (*text)->grab().toImage();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                red += pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90;
            }
        EXPECT_EQ(red, 0);
    });
}

// However long or strange the text, the box stays on the screen with its OK, and the whole text
// can be read in it.
TEST_F(ApplicationTest, ReportOfAnyTextFitsTheScreen)
{
    m_folder.Write("urls.dat", "");
    std::string words;
    std::string carriageReturns;
    for (int i = 0; i < 3000; ++i) {
        words += "word ";
        carriageReturns += "w\r";
    }
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        { "one word of 16000 characters", "HTTP/1.0 404 " + std::string(16000, 'x') },
        { "3000 words", "HTTP/1.0 404 " + words },
        { "3000 carriage returns", "HTTP/1.0 404 " + carriageReturns },
        { "control characters and bytes that are no UTF-8", "HTTP/1.0 404 \x1b[31m\x07\x01\xff\xfe\x80\xc3(\x7f end" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithReportBox(c.message, [&](QMessageBox& box) {
            // Qt lets a box as wide as a small screen stand out by its margins; the height is ours.
            const QRect screen = box.screen()->availableGeometry();
            const QRect frame = box.frameGeometry();
            EXPECT_TRUE(screen.contains(frame.topLeft()) && frame.height() <= screen.height())
                << "the box at " << frame.x() << "," << frame.y() << ", " << frame.width() << " x " << frame.height();
            const QAbstractButton* ok = box.button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
            // The details show a carriage return as the line break it is.
            const QString whole = QString::fromStdString(ErrorReportText(c.message));
            if (box.detailedText().isEmpty()) {
                EXPECT_EQ(box.text(), whole);
            } else {
                EXPECT_EQ(box.detailedText(), QString(whole).replace(u'\r', u'\n'));
                EXPECT_TRUE(whole.startsWith(box.text().chopped(1)));
            }
        });
    }
}

TEST_F(ApplicationTest, ClosingTheWindowEndsTheLoopWithOneAndThenDestroysTheWindows)
{
    m_folder.Write("urls.dat", "");
    Application->CreateForm(Form1);
    QPointer<QWidget> window = Form1;

    bool existedAfterClose = false;
    const int exitCode = RunWith({ [&] {
        Form1->close();
        existedAfterClose = !window.isNull();
    } });

    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(existedAfterClose);
    EXPECT_TRUE(window.isNull());
}

TEST_F(ApplicationTest, TerminationSignalEndsTheLoopWithZero)
{
    m_folder.Write("urls.dat", "");
    Application->CreateForm(Form1);

    EXPECT_EQ(RunWith({ [] { std::raise(SIGTERM); } }), 0);
    // The signal is spent: a later loop runs until it is ended.
    EXPECT_EQ(RunWith({ [] { Application->Terminate(7); } }), 7);
}

// Log-off while the report of a failing start-up waits for its OK: the report closes, and the
// program ends as at log-off, with 0, its window never shown.
TEST_F(ApplicationTest, TerminationSignalWhileTheStartUpReportWaitsEndsWithZero)
{
    QObject context;
    bool reportOutlivedTheSignal = false;
    QTimer logOff;
    QObject::connect(&logOff, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget())
            return;
        logOff.stop();
        std::raise(SIGTERM);
        // Should the report stay open, it is closed here, so that the failure cannot hang the suite.
        QTimer::singleShot(5000, &context, [&] {
            if (QWidget* report = QApplication::activeModalWidget()) {
                reportOutlivedTheSignal = true;
                report->close();
            }
        });
    });
    logOff.start(10);

    Application->CreateForm(Form1);
    EXPECT_FALSE(reportOutlivedTheSignal);

    bool windowShown = false;
    QTimer::singleShot(0, &context, [&] { windowShown = Form1->isVisible(); });
    QTimer::singleShot(10000, &context, [] { Application->Terminate(99); });
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_FALSE(windowShown);
}

// The signal can land between a failing call and the look at its errno: the handler leaves errno
// as it was, even when its own write fails because the pipe is full.
TEST(TerminationRequest, TheHandlerKeepsErrno)
{
    const int requests = InstallTerminationHandler();
    ASSERT_GE(requests, 0);
    const int capacity = ::fcntl(requests, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    int queued = 0;
    while (::ioctl(requests, FIONREAD, &queued) == 0 && queued < capacity)
        std::raise(SIGTERM);
    errno = EDOM;
    std::raise(SIGTERM);
    const int seen = errno;
    ClearTerminationRequest();
    EXPECT_EQ(seen, EDOM);
}

}
