#include "window/gui_services.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdlib>

namespace tq {

void GuiServices::requestTerminate() {
    m_terminate = true;
    if (QThread::currentThread()->loopLevel() > 0)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void GuiServices::setApplicationTitle(const QString& title) {
    m_title = title;
    // The application name, not the display name: Qt appends the display
    // name to every window title.
    QCoreApplication::setApplicationName(title);
}

namespace {
// Texts separate paragraphs with bare CRs, which a Qt label does not break on.
QString forDisplay(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
} // namespace

void QtGuiServices::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), forDisplay(text), QMessageBox::Ok);
    box.exec();
}

bool QtGuiServices::showErrorReport(const QString& text) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(), forDisplay(text),
                    QMessageBox::Ok | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void QtGuiServices::killProgram() {
    std::_Exit(EXIT_FAILURE);
}

QString QtGuiServices::executablePath() const {
    return QCoreApplication::applicationFilePath();
}

} // namespace tq
