#pragma once
// Fakes and fixtures shared by the tests.
#include "core/constants.h"
#include "harvest/harvest.h"
#include "platform/clock.h"
#include "platform/regional_settings.h"
#include "settings/load_settings.h"

#include <QByteArray>
#include <QSemaphore>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

namespace tqtest {

// Lines told from another thread (a publisher's), kept for the test to read.
class ToldLines {
  public:
    std::function<void(const QString&)> tell() {
        return [this](const QString& line) {
            const std::lock_guard lock(m_mutex);
            m_lines << line;
        };
    }
    QStringList get() {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

  private:
    std::mutex m_mutex;
    QStringList m_lines;
};

class FakeClock : public tq::Clock {
  public:
    std::int64_t utc{0};
    long nanoseconds{0}; // past `utc`
    long offset{0};
    bool followsSystem{false};    // tests with real peers, whose files carry real times
    std::function<void()> onRead; // lets a test look in while an update runs
    tq::UtcTime now() const override {
        if (onRead)
            onRead();
        if (followsSystem)
            return tq::SystemClock().now();
        return tq::utcFromSeconds(utc) + std::chrono::nanoseconds(nanoseconds);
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

// Settings of `streams` streams whose page is `dir`web/page.htm.
QByteArray pageSettings(const QByteArray& dir, int streams);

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

// A program folder in a temporary directory and one stream harvest at a
// time on its settings, as an update runs it, with the lines the Messages
// window would show (newest first).
class HarvestFixture {
  public:
    HarvestFixture();
    QByteArray dir() const; // ends with "/"
    QByteArray iniPath() const { return dir() + "QM57ini.txt"; }
    void writeIni(const QByteArray& content) { writeFile(iniPath(), content); }
    // Reads the settings as the program's start does.
    void load();
    // Streams 0 to `lastIndex`.
    void harvest(int lastIndex);
    QStringList lines() const { return m_lines; }

    FakeClock clock;
    tq::RegionalSettings regional;
    tq::Settings settings;
    tq::UpdateState state;

  private:
    QTemporaryDir m_tmp;
    QStringList m_lines;
};

} // namespace tqtest
