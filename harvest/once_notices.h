#pragma once
// Lines that name a file's fault in the Messages window once while the fault
// lasts: a fault named at the last update and met again is not named again,
// and one no longer met is forgotten. A fault that may pass by itself (an
// upload still under way) is a notice; one that stays once that excuse is
// gone is named again, as a warning.
#include <QByteArray>
#include <QSet>
#include <QString>

namespace tq {

class UpdateContext;

// Names left out of a stream that get a line of their own at one update;
// the rest are counted in one line, so a folder full of them cannot flood
// the Messages window or the journal.
inline constexpr int kNamesPerUpdate = 5;

// Whether a fault may pass by itself before the next look.
enum class Passing { No, Maybe };

class OnceNotices {
  public:
    explicit OnceNotices(const QSet<QByteArray>& namedBefore) : m_before(namedBefore) {}
    // `key` tells the fault and the file apart from every other.
    void post(const QByteArray& key, const QString& line, const UpdateContext& ctx,
              Passing passing = Passing::No);
    // As post(), for a name left out: past kNamesPerUpdate new ones it is
    // only counted, and counts as named.
    void postLeftOut(const QByteArray& key, const QString& line, const UpdateContext& ctx,
                     Passing passing = Passing::No);
    // The line for the names counted, once the stream at `sourceDir`
    // (`stream` from 0) is done; nothing when none was.
    void postCountedLeftOut(int stream, const QByteArray& sourceDir, const UpdateContext& ctx);
    // The faults met in this update, for the next.
    const QSet<QByteArray>& named() const { return m_now; }

  private:
    enum class Say { Nothing, Warning, Notice };
    Say take(const QByteArray& key, Passing passing);
    static void say(Say how, const QString& line, const UpdateContext& ctx);

    QSet<QByteArray> m_before;
    QSet<QByteArray> m_now;
    int m_leftOutPosted{0};
    int m_leftOutCounted{0};
};

} // namespace tq
