/*
 * Gives tests known inputs and controlled surroundings: files with exact bytes, a settable time
 * zone, a clock callback that can stop an update midway, and harvests run from a temporary folder.
 * A failed write aborts the run, while a missing file shows in the value returned. With the
 * fixture, the settings file is written first, then load() reads it, and harvest() may then run
 * repeatedly on the same state.
 */
#include "test_support.h"
#include "core/date_texts.h"
#include "core/paths.h"
#include "core/update_context.h"

#include "test_paths.h"
#include <QCoreApplication>
#include <QThread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimeZone>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tqtest {

std::int64_t utcSeconds(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

// dir must end with a slash, since web/page.htm is joined straight on.
QByteArray pageSettings(const QByteArray& dir, int streams) {
    return "[Misc]\r\nHow many images=" + QByteArray::number(streams) +
           "\r\n[Destinations]\r\nFull drive path and name for output file=" + dir +
           "web/page.htm\r\n";
}

QByteArray dataFile(const char* name) {
    return readFile(QByteArray(TQ_TEST_DATA_DIR "/") + name);
}

// Raw bytes for names: Qt's file classes would replace bytes that are not UTF-8.
void writeFile(const QByteArray& path, const QByteArray& content) {
    FILE* f = std::fopen(path.constData(), "wb");
    if (!f ||
        std::fwrite(content.constData(), 1, size_t(content.size()), f) != size_t(content.size()))
        qFatal("cannot write %s", path.constData());
    std::fclose(f);
}

QByteArray readFile(const QByteArray& path) {
    FILE* f = std::fopen(path.constData(), "rb");
    // A missing file reads as this text, which keeps it apart from an empty one.
    if (!f)
        return "<missing>";
    QByteArray data;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        data.append(buf, qsizetype(n));
    std::fclose(f);
    return data;
}

QByteArray jpegBytes(int size, quint32 seed) {
    // The length 30 is needed because the literal holds zero bytes, and a plain C string would end
    // at the first.
    QByteArray j("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                 "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00",
                 30);
    quint32 x = seed * 2654435761u + 1;
    // Two bytes are left for the end marker, so size 100 gives exactly 100 bytes; any size below
    // 32 still gives 32.
    while (j.size() < size - 2) {
        x = x * 1103515245u + 12345u;
        j += char((x >> 16) % 0xFF); // never 0xFF inside the data
    }
    return j + "\xFF\xD9";
}

std::int64_t mtimeOf(const QByteArray& path) {
    const QFileInfo info(QString::fromUtf8(path));
    if (!info.exists())
        return -1;
    return info.lastModified().toUTC().toSecsSinceEpoch();
}

QSet<QByteArray> entryNamesIn(const QByteArray& dir) {
    QSet<QByteArray> names;
    for (const QString& n :
         QDir(QString::fromUtf8(dir))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        names.insert(QFile::encodeName(n));
    return names;
}

// m_had keeps an unset TZ apart from an empty one, so the destructor can restore either.
ScopedTimeZone::ScopedTimeZone(const char* tz)
    : m_old(qgetenv("TZ")), m_zone(tz), m_had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", tz);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_had)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}

bool ScopedTimeZone::inEffect() const {
    const QTimeZone zone(m_zone);
    const tq::SystemClock clock;
    // Winter and summer are both compared, since a wrong zone may agree in one of them; Berlin
    // needs 3600 and 7200.
    for (const std::int64_t t : {utcSeconds(2024, 1, 15), utcSeconds(2024, 7, 15)})
        if (!zone.isValid() ||
            clock.utcOffsetAt(t) != zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, Qt::UTC)))
            return false;
    return true;
}

UpdateGate::UpdateGate(FakeClock& clock) {
    // The shared state is captured by value, so the callback stays valid after the gate is gone.
    // Reads on the main thread pass, as do those after the first one held.
    clock.onRead = [s = m_s] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread() ||
            s->used.exchange(true))
            return;
        s->held.release();
        s->open.acquire();
    };
}

bool UpdateGate::waitUntilHeld(int timeoutMs) {
    return m_s->held.tryAcquire(1, timeoutMs);
}

// The exchange lets out a single permit however often this is called, the destructor included. If
// no update is held yet, the permit waits and the update passes without a stop.
void UpdateGate::open() {
    if (!m_s->opened.exchange(true))
        m_s->open.release();
}

HarvestFixture::HarvestFixture() {
    clock.utc = utcSeconds(2024, 12, 13, 10, 15, 30);
    regional = tq::RegionalSettings::fromLocale(QLocale(QStringLiteral("en_GB")));
}

QByteArray HarvestFixture::dir() const {
    return QFile::encodeName(m_tmp.path()) + "/";
}

void HarvestFixture::load() {
    settings = tq::loadSettings(dir(), clock, regional);
    state.currentFolder = tq::startFolder();
}

void HarvestFixture::harvest(int lastIndex) {
    tq::UpdateContext ctx(clock, [this](const QString& msg) {
        const TDateTime now = tq::dateTimeFromLocalSeconds(clock.nowLocal());
        m_lines.prepend(tq::messageLine(now, msg, regional));
    });
    tq::harvestStreams(settings, lastIndex, state, ctx);
}

} // namespace tqtest
