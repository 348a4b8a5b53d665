#pragma once
#include <QByteArrayList>
#include <QString>

namespace tq {

// The commented settings file written on a first run; `creationText` is the
// moment of creation as a default date-and-time text.
QByteArrayList iniTemplateLines(const QByteArray& creationText);

// Shown after the template was written at `iniPath`: five paragraphs, CR CR
// between them.
QString firstRunMessage(const QByteArray& iniPath);

} // namespace tq
