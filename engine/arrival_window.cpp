/*
 * Turns a burst of arrivals into one due() signal: the first noteArrival() starts a single-shot
 * countdown, later ones do nothing while m_open is set, and expire() clears the flag and emits.
 */
#include "engine/arrival_window.h"

#include <QTimer>

namespace tq {
namespace {

class QtWindowTimer : public WindowTimer {
  public:
    explicit QtWindowTimer(QObject* owner) : m_timer(new QTimer(owner)) {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [this] {
            if (m_expired)
                m_expired();
        });
    }
    void start(std::chrono::milliseconds length, std::function<void()> expired) override {
        m_expired = std::move(expired);
        m_timer->start(length);
    }
    void stop() override { m_timer->stop(); }

  private:
    QTimer* m_timer; // a child of the owner, so it moves with it
    std::function<void()> m_expired;
};

} // namespace

ArrivalWindow::ArrivalWindow(std::chrono::milliseconds length, std::unique_ptr<WindowTimer> timer,
                             QObject* parent)
    : QObject(parent), m_length(length), m_timer(std::move(timer)) {
    if (!m_timer)
        m_timer = std::make_unique<QtWindowTimer>(this);
}

ArrivalWindow::~ArrivalWindow() {
    // The QTimer is a child of this object and is deleted after the QtWindowTimer its slot points
    // to, so the countdown has to end while both still exist.
    m_timer->stop();
}

void ArrivalWindow::noteArrival() {
    if (m_open)
        return;
    m_open = true;
    m_timer->start(m_length, [this] { expire(); });
}

void ArrivalWindow::expire() {
    // A late call from a timer finds no open window and emits nothing.
    if (!m_open)
        return;
    m_open = false; // arrivals during the update open the next window
    emit due();
}

} // namespace tq
