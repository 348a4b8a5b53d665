#pragma once
#include <QWidget>

class QPlainTextEdit;

// The Messages window: time-stamped lines, newest on top, the oldest dropped
// past kMostLines (a program left running for months, a folder full of bad
// names, must not fill the memory). Closing it only hides it.
class TQM57MsgsF1 : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMostLines = 1000;
    explicit TQM57MsgsF1(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1;

    void clearLines();
    void addLineAtBottom(const QString& line);
    void insertLineAtTop(const QString& line);
    QStringList lines() const;

  private:
    void dropOldest();
};
