#include "test_support.h"

#include <QFile>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace tqtest {

std::int64_t utcSeconds(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return std::int64_t(timegm(&tm));
}

void writeFile(const QByteArray& path, const QByteArray& content) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", path.constData());
}

QByteArray readFile(const QByteArray& path) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void setMtime(const QByteArray& path, std::int64_t utc) {
    const struct timespec times[2] = {{time_t(utc), 0}, {time_t(utc), 0}};
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", path.constData());
}

std::int64_t mtimeOf(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return -1;
    return st.st_mtim.tv_sec;
}

ScopedTimeZone::ScopedTimeZone(const char* tz) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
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

ProgramFixture::ProgramFixture() {
    gui.exePath = QString::fromUtf8(dir()) + QStringLiteral("QM57");
    clock.utc = utcSeconds(2024, 12, 13, 10, 15, 30);
    regional = tq::RegionalSettings::fromLocale(QLocale(QStringLiteral("en_GB")));
}

QByteArray ProgramFixture::dir() const { return QFile::encodeName(m_tmp.path()) + "/"; }

TQM57f1& ProgramFixture::start() {
    m_services = std::make_unique<tq::Services>(tq::Services{gui, clock, regional});
    m_window = std::make_unique<TQM57f1>(*m_services);
    m_messages = std::make_unique<TQM57MsgsF1>();
    m_window->setMessagesWindow(m_messages.get());
    return *m_window;
}

void ProgramFixture::stop() {
    m_window.reset();
}

} // namespace tqtest
