#include "service/settings_reread.h"
#include "platform/file_system.h"
#include "service/service.h"

namespace tq {

Reread rereadSettings(const QByteArray& iniPath, const Result<QByteArray>& read) {
    const QString keep = QStringLiteral("The settings were not re-read, the previous ones stay: ");
    const QString file = QString::fromUtf8(iniPath);
    Reread r;
    // A settings file that has gone (an editor's save, a moment too soon) is
    // not replaced by the template: a restart would then run on that.
    if (!read) {
        if (!fs::fileExists(iniPath)) {
            r.refusals << keep + QStringLiteral("\"%1\" does not exist").arg(file);
            if (const QString missing = missingLinkTarget(iniPath); !missing.isEmpty())
                r.refusals << missingLinkText(iniPath, missing);
        } else {
            r.refusals << keep + QStringLiteral("Unable to read the settings file \"%1\": %2")
                                     .arg(file, read.failure().reason);
        }
        return r;
    }
    Settings s = settingsFromContent(iniPath, *read);
    // A file being rewritten reads as one without these keys; the
    // template's defaults would then send every update astray.
    if (s.incomplete) {
        r.refusals << keep + *s.incomplete;
        return r;
    }
    // Cut inside a value ("Days to keep=3" of 30), no key check can tell.
    if (!read->endsWith('\n') && !read->endsWith('\r')) {
        r.refusals << keep + QStringLiteral("\"%1\" ends inside a line, as a file still being "
                                            "written does")
                                 .arg(file);
        return r;
    }
    if (s.terminate) {
        r.refusals << keep + QStringLiteral("the output path \"%1\" names no folder")
                                 .arg(QString::fromUtf8(s.values.outputPath));
        return r;
    }
    r.settings = std::move(s);
    return r;
}

} // namespace tq
