#pragma once
// Gathers the pictures that arrive close together into one update: the first
// arrival opens a window of a fixed length, and when it ends one update
// covers everything that arrived meanwhile.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace tq {

// The countdown of a window; the program's runs on a QTimer.
class WindowTimer {
  public:
    virtual ~WindowTimer() = default;
    // Calls `expired` once, `length` from now, unless stopped first.
    virtual void start(std::chrono::milliseconds length, std::function<void()> expired) = 0;
    virtual void stop() = 0;
};

class ArrivalWindow : public QObject {
    Q_OBJECT
  public:
    // Counts on a QTimer of its own (moving with it between threads) unless
    // `timer` is given.
    explicit ArrivalWindow(std::chrono::milliseconds length,
                           std::unique_ptr<WindowTimer> timer = {}, QObject* parent = nullptr);
    ~ArrivalWindow() override;

    bool isOpen() const { return m_open; }
    // Opens the window unless it is open; later arrivals do not lengthen it,
    // so a busy camera cannot hold the page back.
    void noteArrival();
    // Lost events are news of unknown arrivals; the update looks at every
    // folder anyway.
    void noteOverflow() { noteArrival(); }

  signals:
    // Once at the end of each window.
    void due();

  private:
    void expire();

    std::chrono::milliseconds m_length;
    std::unique_ptr<WindowTimer> m_timer;
    bool m_open{false};
};

} // namespace tq
