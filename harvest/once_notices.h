#pragma once
// Lines that name a file's fault in the Messages window once while the fault
// lasts: a fault named at the last update and met again is not named again,
// and one no longer met is forgotten.
#include <QByteArray>
#include <QSet>
#include <QString>

namespace tq {

class UpdateContext;

class OnceNotices {
  public:
    explicit OnceNotices(const QSet<QByteArray>& namedBefore) : m_before(namedBefore) {}
    // `key` tells the fault and the file apart from every other.
    void post(const QByteArray& key, const QString& line, const UpdateContext& ctx);
    // The faults met in this update, for the next.
    const QSet<QByteArray>& named() const { return m_now; }

  private:
    QSet<QByteArray> m_before;
    QSet<QByteArray> m_now;
};

} // namespace tq
