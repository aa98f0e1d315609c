#include "Application.h"

#include "Exceptions.h"
#include "Form.h"

#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

TApplication* Application = nullptr;

namespace {

// Reports raised while the loop runs are shown without a nested event loop; a lasting failure
// that fails at every tick would otherwise pile up boxes and loops without end. At most this
// many are open at once: a further one closes the oldest.
constexpr std::size_t MaxOpenReports = 5;
std::deque<QPointer<QMessageBox>> openReports;

// SIGTERM, the log-off and shut-down signal, ends the loop normally: the handler only writes to
// a pipe, and the loop reads it.
int terminationPipe[2] = { -1, -1 };

void OnTerminationSignal(int)
{
    char byte = 0;
    [[maybe_unused]] auto ignored = ::write(terminationPipe[1], &byte, 1);
}

// Takes the signals' bytes out of the pipe, so that a signal ends one loop only.
void DrainTerminationPipe()
{
    char bytes[64];
    while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
    }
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
    if (terminationPipe[0] < 0 && ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    QSocketNotifier terminationNotifier(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminationNotifier, &QSocketNotifier::activated, [this] {
        DrainTerminationPipe();
        Terminate(0);
    });

    if (TForm* main = MainForm())
        main->show();
    m_running = true;
    int exitCode = QApplication::exec();
    m_running = false;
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
    QApplication::exit(exitCode);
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
    auto box = new QMessageBox(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(message),
        QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!m_running) {
        // Before the loop runs (a failure while the window is created) the box waits for its OK.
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
