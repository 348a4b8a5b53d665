#include "platform/regional_settings.h"

namespace tq {

RegionalSettings RegionalSettings::system() {
    // Dates follow LC_TIME: the first of LC_ALL, LC_TIME and LANG that is set.
    QByteArray name;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        name = qgetenv(variable);
        if (!name.isEmpty())
            break;
    }
    for (char cut : {'.', '@'}) // drop ".UTF-8", "@euro"
        if (const qsizetype at = name.indexOf(cut); at >= 0)
            name.truncate(at);
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return {};
    return fromLocale(QLocale(QString::fromLatin1(name)));
}

} // namespace tq
