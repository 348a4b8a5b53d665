#pragma once
#include <QWidget>

class QPlainTextEdit;

// The Messages window: time-stamped lines, newest on top. Closing it only
// hides it.
class TQM57MsgsF1 : public QWidget {
    Q_OBJECT
  public:
    explicit TQM57MsgsF1(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1;

    void clearLines();
    void addLineAtBottom(const QString& line);
    void insertLineAtTop(const QString& line);
    QStringList lines() const;
};
