/*
 * Drives a real main window on fake GUI services, a fake clock and fixed regional settings, so
 * that tests can await its updates.
 */
#include "window_test_support.h"
#include "engine/update_runner.h"

#include <QPushButton>
#include <QSignalSpy>

namespace tqtest {

bool clickDoItNow(TQM57f1& w, int timeoutMs) {
    // An update already running is waited out first, or its end would pass for that of the clicked
    // one.
    if (!waitUntilIdle(w, timeoutMs))
        return false;
    QSignalSpy idle(w.updates, &tq::UpdateRunner::idle);
    w.buDoIt->click();
    return idle.wait(timeoutMs);
}

bool waitUntilIdle(TQM57f1& w, int timeoutMs) {
    // The spy only reports a new signal, so with nothing running the wait would last the whole
    // timeout and give false.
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
    // Only the window goes: its destructor still uses the services, and messages() stays usable
    // afterwards.
    m_window.reset();
}

} // namespace tqtest
