#include "test_support.h"
#include "engine/update_runner.h"

#include "test_paths.h"
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (!f)
        return "<missing>";
    QByteArray data;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        data.append(buf, qsizetype(n));
    std::fclose(f);
    return data;
}

void setMtime(const QByteArray& path, std::int64_t utc) {
    const struct timespec times[2] = {{time_t(utc), 0}, {time_t(utc), 0}};
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", path.constData());
}

void setMtimeNs(const QByteArray& path, std::int64_t utc, long nanoseconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(utc), nanoseconds}};
    if (::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qFatal("utimensat %s", path.constData());
}

QByteArray jpegBytes(int size, quint32 seed) {
    QByteArray j("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                 "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00",
                 30);
    quint32 x = seed * 2654435761u + 1;
    while (j.size() < size - 2) {
        x = x * 1103515245u + 12345u;
        j += char((x >> 16) % 0xFF); // never 0xFF inside the data
    }
    return j + "\xFF\xD9";
}

std::int64_t mtimeOf(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return -1;
    return st.st_mtim.tv_sec;
}

QSet<QByteArray> entryNamesIn(const QByteArray& dir) {
    QSet<QByteArray> names;
    for (const QString& n :
         QDir(QString::fromUtf8(dir))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        names.insert(QFile::encodeName(n));
    return names;
}

mode_t modeOf(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t ownerOf(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

ScopedUmask::ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}

ScopedUmask::~ScopedUmask() {
    ::umask(m_old);
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

int runAsNobody(const std::function<int()>& action) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const gid_t nogroup = kNobody;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(255);
        ::_exit(action() & 0x7f);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

TmpfsMount::TmpfsMount(const QByteArray& dir, const QByteArray& options) : m_dir(dir) {
    m_mounted = ::mount("tmpfs", dir.constData(), "tmpfs", 0, options.constData()) == 0;
}

TmpfsMount::~TmpfsMount() {
    if (m_mounted)
        ::umount2(m_dir.constData(), MNT_DETACH);
}

bool TmpfsMount::setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", m_dir.constData(), "tmpfs", flags, nullptr) == 0;
}

RemoveTreeAtEnd::~RemoveTreeAtEnd() {
    ::nftw(
        m_dir.constData(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

ScopedTimeZone::ScopedTimeZone(const char* tz)
    : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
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

UpdateGate::UpdateGate(FakeClock& clock) {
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

void UpdateGate::open() {
    if (!m_s->opened.exchange(true))
        m_s->open.release();
}

bool clickDoItNow(TQM57f1& w, int timeoutMs) {
    if (!waitUntilIdle(w, timeoutMs))
        return false;
    QSignalSpy idle(w.updates, &tq::UpdateRunner::idle);
    w.buDoIt->click();
    return idle.wait(timeoutMs);
}

bool waitUntilIdle(TQM57f1& w, int timeoutMs) {
    if (!w.updates->isRunning())
        return true;
    QSignalSpy idle(w.updates, &tq::UpdateRunner::idle);
    return idle.wait(timeoutMs);
}

ProgramFixture::ProgramFixture() {
    gui.exePath = QString::fromUtf8(dir()) + QStringLiteral("QM57");
    clock.utc = utcSeconds(2024, 12, 13, 10, 15, 30);
    regional = tq::RegionalSettings::fromLocale(QLocale(QStringLiteral("en_GB")));
}

QByteArray ProgramFixture::dir() const {
    return QFile::encodeName(m_tmp.path()) + "/";
}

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
