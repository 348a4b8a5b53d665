#pragma once
// Fakes and fixtures shared by the tests.
#include "platform/clock.h"
#include "window/gui_services.h"
#include "window/main_window.h"
#include "window/messages_window.h"

#include <QByteArray>
#include <QSemaphore>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <ctime>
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

class FakeClock : public tq::Clock {
  public:
    std::int64_t utc{0};
    long offset{0};
    bool followsSystem{false};    // tests with real peers, whose files carry real times
    std::function<void()> onRead; // lets a test look in while an update runs
    std::int64_t nowUtc() const override {
        if (onRead)
            onRead();
        return followsSystem ? std::int64_t(std::time(nullptr)) : utc;
    }
    long utcOffsetAt(std::int64_t) const override { return offset; }
};

// Holds the first update that reads the clock on the update thread until
// `open()`: the update is then surely running, and the test looks in.
class UpdateGate {
  public:
    explicit UpdateGate(FakeClock& clock);
    ~UpdateGate() { open(); }
    bool waitUntilHeld(int timeoutMs = 30000);
    void open();

  private:
    struct Shared {
        QSemaphore held, open;
        std::atomic<bool> used{false};
        std::atomic<bool> opened{false};
    };
    std::shared_ptr<Shared> m_s{std::make_shared<Shared>()};
};

// Seconds since the epoch of a UTC date and time.
std::int64_t utcSeconds(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

// A file of tests/data.
QByteArray dataFile(const char* name);

void writeFile(const QByteArray& path, const QByteArray& content);
QByteArray readFile(const QByteArray& path);
void setMtime(const QByteArray& path, std::int64_t utc);
// The bytes of a JPEG's frame about `size` long: start marker, a header
// segment, picture data and end marker; `seed` varies the data.
QByteArray jpegBytes(int size, quint32 seed = 0);
std::int64_t mtimeOf(const QByteArray& path);

// Names in a folder, hidden ones included, so leftover temporary files show.
QSet<QByteArray> entryNamesIn(const QByteArray& dir);

// TZ set for the lifetime of the object.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    // Whether the system clock now keeps that zone: Windows takes the zone
    // of the user, never TZ.
    bool inEffect() const;

  private:
    QByteArray m_old;
    QByteArray m_zone;
    bool m_had;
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
