#pragma once
// Fakes and fixtures of the tests that drive the window.
#include "test_support.h"
#include "window/gui_services.h"
#include "window/main_window.h"
#include "window/messages_window.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace tqtest {

class FakeGui : public tq::GuiServices {
  public:
    QStringList messages;
    QStringList errorReports;
    bool answerErrorReportsWithOk{true};
    bool killed{false};
    QString exePath;
    // Runs while an error report "waits for OK", as a modal box's own loop does.
    std::function<void()> whileErrorReportOpen;

    void showMessage(const QString& text) override { messages << text; }
    bool showErrorReport(const QString& text) override {
        errorReports << text;
        if (whileErrorReportOpen)
            whileErrorReportOpen();
        return answerErrorReportsWithOk;
    }
    void killProgram() override { killed = true; }
    QString executablePath() const override { return exePath; }
};

// Clicks "Do It NOW" and returns once the update it started has finished
// (false when none finished in time).
bool clickDoItNow(TQM57f1& w, int timeoutMs = 60000);
// Returns once no update is running or due.
bool waitUntilIdle(TQM57f1& w, int timeoutMs = 60000);

// A program folder in a temporary directory, and the main window started on
// it, with the Messages window attached as the program does.
class ProgramFixture {
  public:
    ProgramFixture();
    QByteArray dir() const; // ends with "/"
    QByteArray iniPath() const { return dir() + "QM57ini.txt"; }
    void writeIni(const QByteArray& content) { writeFile(iniPath(), content); }
    TQM57f1& start();
    void stop(); // destroys the window, so the settings are written back
    TQM57f1* window() { return m_window.get(); }
    TQM57MsgsF1& messages() { return *m_messages; }

    FakeGui gui;
    FakeClock clock;
    tq::RegionalSettings regional;

  private:
    QTemporaryDir m_tmp;
    std::unique_ptr<tq::Services> m_services;
    std::unique_ptr<TQM57f1> m_window;
    std::unique_ptr<TQM57MsgsF1> m_messages;
};

} // namespace tqtest
