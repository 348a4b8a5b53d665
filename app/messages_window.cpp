/*
 * Shows the program's messages in a read-only text box that lines can enter at either end.
 */
#include "app/messages_window.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

TQM57MsgsF1::TQM57MsgsF1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Messages"));
    // This window does not keep the application alive: closing the main window quits even while it
    // is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

void TQM57MsgsF1::clearLines() {
    Memo1->clear();
}

void TQM57MsgsF1::addLineAtBottom(const QString& line) {
    Memo1->appendPlainText(line);
}

void TQM57MsgsF1::insertLineAtTop(const QString& line) {
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::Start);
    // An empty box gets no newline, which would leave a blank line at the bottom.
    if (Memo1->document()->isEmpty())
        cursor.insertText(line);
    else
        cursor.insertText(line + QLatin1Char('\n'));
}

QStringList TQM57MsgsF1::lines() const {
    // Splitting an empty text would give one empty line instead of none.
    if (Memo1->document()->isEmpty())
        return {};
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}
