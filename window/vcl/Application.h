// The application object: title, main window, message loop and the standard error report.
#pragma once

#include "window/vcl/Accessibility.h"

#include <QApplication>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QSocketNotifier;
class TForm;

// Shows one error report: the message (already with its closing "." rule applied) and the title.
using ErrorReportFunction = std::function<void(const std::string& message, const std::string& title)>;

class TApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title);

    // Builds the form and runs its create handler; the first form created is the main window.
    template <class Form>
    void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>();
        reference = form.get();
        AdoptForm(std::move(form));
    }
    TForm* MainForm() const { return m_forms.empty() ? nullptr : m_forms.front().get(); }

    // Shows the main window and handles events until the loop ends; returns the exit code.
    int Run();
    bool Running() const { return m_running; }
    // Ends the loop with the given exit code; Run then destroys the windows. Before the loop
    // runs, Run returns the code at once.
    void Terminate(int exitCode);

    // The standard error report for an exception that left an event handler. EAbort shows nothing.
    void ShowException(const std::exception& error);
    // Tests read the reports through this instead of message boxes.
    void SetErrorReport(ErrorReportFunction report) { m_errorReport = std::move(report); }

    // Runs an event handler; an exception that leaves it goes to the error report.
    void HandleEvent(const std::function<void()>& handler);

private:
    void AdoptForm(std::unique_ptr<TForm> form);
    void ShowErrorBox(const std::string& message, const std::string& title);

    QApplication m_qt;
    AccessibleInterfaces m_accessibleInterfaces;
    std::string m_title;
    std::vector<std::unique_ptr<TForm>> m_forms;
    ErrorReportFunction m_errorReport;
    std::unique_ptr<QSocketNotifier> m_terminationNotifier;
    QPointer<QMessageBox> m_startupReport;
    std::optional<int> m_exitBeforeRun;
    bool m_running { false };
};

extern TApplication* Application;

// The report's text: a "." is appended when the last character's code is above that of ".".
std::string ErrorReportText(const std::string& message);
