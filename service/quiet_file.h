#pragma once
// When a file read again and again may be taken: once it stayed the same
// for the quiet time. One caught while an editor or a script rewrites it is
// half a file, and a writer may pause between its parts.
#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace tq {

// How long the settings file must stay the same before a reload reads it.
inline constexpr qint64 kReloadSettleMs = 500;
// How often it is read meanwhile.
inline constexpr int kReloadLookMs = 100;

class QuietFile {
  public:
    // What was read at `nowMs` (std::nullopt: it could not be read). True
    // once every look in at least the last kReloadSettleMs read the same.
    bool look(qint64 nowMs, const std::optional<QByteArray>& content);

  private:
    std::optional<qint64> m_since; // when the content last changed
    std::optional<QByteArray> m_content;
};

} // namespace tq
