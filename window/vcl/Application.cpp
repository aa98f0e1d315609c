#include "window/vcl/Application.h"

#include "platform/Exceptions.h"
#include "platform/TerminationRequest.h"
#include "window/vcl/Form.h"

#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>

#include <deque>
#include <utility>

TApplication* Application = nullptr;

namespace {

// Reports raised while the loop runs are shown without a nested event loop; a lasting failure
// that fails at every tick would otherwise pile up boxes and loops without end. At most this
// many are open at once: a further one closes the oldest.
constexpr std::size_t MaxOpenReports = 5;
std::deque<QPointer<QMessageBox>> openReports;

// What a box shows of a message in its text, so that it fits the screen with its OK: a status line
// may hold 16384 characters, or as many carriage returns, each of which breaks a line.
constexpr qsizetype MaxShownCharacters = 1000;
constexpr int MaxShownLineBreaks = 20;

bool BreaksLine(QChar character)
{
    return character == u'\r' || character == u'\n' || character == QChar::LineSeparator || character == QChar::ParagraphSeparator;
}

// The box shows the message as the text it is, never as markup: a server's status line and a
// name from urls.dat are someone else's words. A longer message shows its start and, in the
// details, the whole.
QMessageBox* NewErrorBox(const std::string& message, const std::string& title)
{
    const QString text = QString::fromStdString(message);
    qsizetype shown = 0;
    for (int breaks = 0; shown < text.size() && shown < MaxShownCharacters; ++shown) {
        if (BreaksLine(text[shown]) && ++breaks == MaxShownLineBreaks)
            break;
    }
    const bool whole = shown == text.size();
    auto box = new QMessageBox(QMessageBox::Critical, QString::fromStdString(title),
        whole ? text : text.left(shown) + QChar(0x2026), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    if (!whole)
        box->setDetailedText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}

std::string ErrorReportText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

TApplication::TApplication(int& argc, char** argv)
    : m_qt(argc, argv)
    , m_errorReport([this](const std::string& message, const std::string& title) { ShowErrorBox(message, title); })
{
    Application = this;
    // The window asks for "MS Sans Serif", the Windows dialog face its layout was measured in.
    // Liberation Sans has Arial's widths, the closest a Linux desktop offers, so the captions
    // keep the room they were given; without it the face falls back to the desktop's sans face.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // The loop ends when the main window's close handler says so, never by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    // SIGTERM, at log-off and shut-down, ends the program as a normal end of the loop. Watched
    // from the start, so that it also ends the wait of the report of a failing start-up.
    int termination = InstallTerminationHandler();
    if (termination >= 0) {
        m_terminationNotifier = std::make_unique<QSocketNotifier>(termination, QSocketNotifier::Read);
        QObject::connect(m_terminationNotifier.get(), &QSocketNotifier::activated, [this] {
            ClearTerminationRequest();
            Terminate(0);
        });
    }
}

TApplication::~TApplication()
{
    m_forms.clear();
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetTitle(const std::string& title)
{
    m_title = title;
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QString::fromStdString(title));
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    TForm* created = form.get();
    m_forms.push_back(std::move(form));
    created->DoCreate();
}

int TApplication::Run()
{
    int exitCode = 0;
    if (m_exitBeforeRun) {
        exitCode = *std::exchange(m_exitBeforeRun, std::nullopt);
    } else {
        if (TForm* main = MainForm())
            main->show();
        m_running = true;
        exitCode = QApplication::exec();
        m_running = false;
    }
    m_forms.clear();
    return exitCode;
}

void TApplication::Terminate(int exitCode)
{
    for (auto& report : openReports)
        delete report.data();
    openReports.clear();
    // The windows are destroyed once the loop has returned, never under a handler still running.
    for (auto& form : m_forms)
        form->hide();
    if (m_running) {
        QApplication::exit(exitCode);
        return;
    }
    // Before the loop: the report of a failing start-up stops waiting, and the loop never runs.
    m_exitBeforeRun = exitCode;
    if (m_startupReport)
        m_startupReport->reject();
}

void TApplication::ShowException(const std::exception& error)
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    m_errorReport(ErrorReportText(error.what()), m_title);
}

void TApplication::HandleEvent(const std::function<void()>& handler)
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

void TApplication::ShowErrorBox(const std::string& message, const std::string& title)
{
    QMessageBox* box = NewErrorBox(message, title);
    if (!m_running) {
        // Before the loop runs (a failure while the window is created) the box waits for its OK.
        m_startupReport = box;
        box->exec();
        return;
    }
    std::erase_if(openReports, [](const QPointer<QMessageBox>& report) { return report.isNull(); });
    if (openReports.size() >= MaxOpenReports) {
        if (QMessageBox* oldest = openReports.front().data())
            oldest->close();
        openReports.pop_front();
    }
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    openReports.emplace_back(box);
}
