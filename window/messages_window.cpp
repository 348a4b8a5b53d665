/*
 * Keeps a capped log in a read-only text box, one document block per line. Both ways of adding a
 * line end in dropOldest, which cuts from the bottom, so newest-first order rests on
 * insertLineAtTop. lines() reads the same document back, top to bottom.
 */
#include "window/messages_window.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

TQM57MsgsF1::TQM57MsgsF1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Messages"));
    // Qt's quit on last window closed ignores this window, so leaving it open does not keep the
    // program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    // Nothing is typed here: an undo record of every line would outgrow the lines.
    Memo1->document()->setUndoRedoEnabled(false);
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
    dropOldest();
}

void TQM57MsgsF1::insertLineAtTop(const QString& line) {
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::Start);
    // An empty document still has one block; a line end here would leave a blank line below the
    // first message.
    if (Memo1->document()->isEmpty())
        cursor.insertText(line);
    else
        cursor.insertText(line + QLatin1Char('\n'));
    dropOldest();
}

void TQM57MsgsF1::dropOldest() {
    // The oldest are at the bottom, where setMaximumBlockCount would keep them.
    QTextDocument* doc = Memo1->document();
    if (doc->blockCount() <= kMostLines)
        return;
    // Blocks count from 0: with 1001 of them this is the last, and 1000 remain.
    QTextCursor cursor(doc->findBlockByNumber(kMostLines));
    cursor.movePosition(QTextCursor::PreviousCharacter); // the line end before it
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

QStringList TQM57MsgsF1::lines() const {
    // Splitting empty text would give one empty string, not none.
    if (Memo1->document()->isEmpty())
        return {};
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}
