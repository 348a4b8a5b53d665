// The history's player in headless Chromium, opened from the disk: the day
// page loads with no console message, steps by button and key, plays and
// pauses; a screenshot of it is kept.
#include "core/update_context.h"
#include "e2e_support.h"
#include "history/copy_maker.h"
#include "history/history.h"
#include "test_paths.h"
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace tq;
using namespace tqtest;

namespace {

// Root runs Chromium without its sandbox, which needs a user of its own.
QStringList chromiumArgs(const QString& profile) {
    QStringList args{"--headless",
                     "--disable-gpu",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-sync",
                     "--disable-component-update",
                     "--user-data-dir=" + profile};
    if (::geteuid() == 0)
        args << "--no-sandbox";
    return args;
}

// Drives the day page in a frame; what it saw goes into <pre id="out">.
constexpr char kDriver[] = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>driver</title></head><body>
<iframe id="f" src="01/2026-03-01.htm" width="800" height="900"></iframe>
<pre id="out">not loaded</pre>
<script>
var f = document.getElementById('f'), log = [];
f.addEventListener('load', function () {
  var d = f.contentDocument;
  function src() { return d.getElementById('frame').getAttribute('src'); }
  function at() { return d.getElementById('at').textContent; }
  log.push('first ' + src() + ' ' + at());
  d.getElementById('forward').click(); log.push('forward ' + src() + ' ' + at());
  d.getElementById('back').click(); log.push('back ' + src() + ' ' + at());
  d.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}));
  log.push('key ' + src() + ' ' + at());
  d.getElementById('speed').value = '10';
  d.getElementById('play').click();
  log.push('playing ' + d.getElementById('play').textContent);
  setTimeout(function () {
    d.getElementById('play').click();
    log.push('paused ' + d.getElementById('play').textContent + ' ' + src() + ' ' + at());
    document.getElementById('out').textContent = log.join('\n');
  }, 250);
});
</script></body></html>
)";

} // namespace

class TestE2EHistoryPlayer : public QObject {
    Q_OBJECT
  private slots:
    void player() {
        E2E_REQUIRE_TOOLS("chromium");
        QTemporaryDir tmp;
        const QByteArray root = tmp.path().toUtf8() + '/';
        const QByteArray older = root + "cam/Older/";
        QDir().mkpath(QString::fromUtf8(older));
        FakeClock clock;
        ToldLines told;
        UpdateContext ctx(clock, told.tell());
        HistoryInput in;
        in.folder = root + "history/";
        in.sizes = {640, 160};
        in.streams = {{"Gate", older}};
        const char* pictures[] = {"plain.jpg", "turned.jpg", "progressive.jpg", "plain.jpg"};
        for (int i = 0; i < 4; ++i) {
            const QByteArray path = older + "p" + QByteArray::number(i) + ".jpg";
            writeFile(path, dataFile((QByteArray("history/") + pictures[i]).constData()));
            setMtime(path, utcSeconds(2026, 3, 1, 8, i * 10));
        }
        History history(
            [](const QByteArray& jpeg, CopySizes sizes) { return makeCopies(jpeg, sizes); });
        history.run(in, RegionalSettings(), ctx);
        QCOMPARE(told.get(), QStringList());
        writeFile(in.folder + "driver.htm", kDriver);

        QTemporaryDir profile;
        QProcess browser;
        browser.start(QStringLiteral("chromium"),
                      chromiumArgs(profile.path()) +
                          QStringList{"--allow-file-access-from-files", "--enable-logging=stderr",
                                      "--v=0", "--virtual-time-budget=5000", "--dump-dom",
                                      "file://" + QString::fromUtf8(in.folder) + "driver.htm"});
        QVERIFY(browser.waitForFinished(90000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        const QString err = QString::fromUtf8(browser.readAllStandardError());
        // Any message of the page's script (an error above all) is a fault.
        for (const QString& line : err.split(u'\n'))
            QVERIFY2(!(line.contains(u"CONSOLE") && line.contains(u"2026-03-01.htm")),
                     qPrintable(line));
        const QString day = QStringLiteral("2026-03-01/");
        QVERIFY2(dom.contains("first " + day + "080000-p0.jpg 08:00:00"), qPrintable(dom));
        QVERIFY2(dom.contains("forward " + day + "081000-p1.jpg 08:10:00"), qPrintable(dom));
        QVERIFY2(dom.contains("back " + day + "080000-p0.jpg 08:00:00"), qPrintable(dom));
        QVERIFY2(dom.contains("key " + day + "081000-p1.jpg 08:10:00"), qPrintable(dom));
        QVERIFY2(dom.contains(u"playing Pause"), qPrintable(dom));
        // At 10 a second for a quarter of a second: it moved on, and stopped.
        const QRegularExpression paused(
            QStringLiteral("paused Play 2026-03-01/08(\\d)000-p(\\d).jpg "
                           "08:(\\d)0:00"));
        const QRegularExpressionMatch m = paused.match(dom);
        QVERIFY2(m.hasMatch(), qPrintable(dom));
        QVERIFY2(m.captured(2) != u"1", qPrintable(dom));
        QCOMPARE(m.captured(1), m.captured(3));

        QProcess shot;
        const QString png = e2e::artifactPath(QStringLiteral("history_day.png"));
        QFile::remove(png);
        shot.start(QStringLiteral("chromium"),
                   chromiumArgs(profile.path()) +
                       QStringList{"--window-size=420,900", "--screenshot=" + png,
                                   "file://" + QString::fromUtf8(in.folder) + "01/2026-03-01.htm"});
        QVERIFY(shot.waitForFinished(90000));
        QVERIFY(QFileInfo(png).size() > 0);
    }
};

QTEST_MAIN(TestE2EHistoryPlayer)
#include "test_e2e_history_player.moc"
