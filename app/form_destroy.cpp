/*
 * Writes the window's current settings back to the settings file at the end of a run. The file is
 * loaded again, the members are gathered into a SettingsValues and merged into it, and the result
 * is saved. Failures are shown as messages, not thrown.
 */
#include "app/main_window.h"
#include "platform/file_system.h"
#include "settings/settings_values.h"

void TQM57f1::FormDestroy() {
    // ProcessIniFile clears this flag when it had to create the file, so a freshly written
    // template is left as it is.
    if (!boHadIniFileAlready)
        return;
    auto& gui = m_services.gui;
    const QByteArray iniPath = sPathToExeFolder + kIniFileName;
    const QString shownPath = QString::fromUtf8(iniPath);
    // Parsed afresh, so hand edits made during the run survive.
    QString reason;
    auto ini = tq::loadIniFile(iniPath, &reason);
    if (!ini) {
        gui.showMessage(QStringLiteral("The settings were not saved: \"%1\" cannot be read: %2")
                            .arg(shownPath, reason));
        return;
    }
    tq::SettingsValues v;
    v.outputPath = sPathAndNameForCreatedHtml;
    v.dataRoot = sDataRoot;
    for (int i = 0; i <= kMaxArr; ++i) {
        v.streamFolders[i] = sImageSrcFolder[i];
        v.labels[i] = sImageLabel[i];
    }
    v.scratchSubfolder = sSubfolderForScratchCopiesOfImages;
    v.minutes = iMinPerUpdate;
    v.howManyImages = bImagesToProcess;
    v.top = y();
    v.left = x();
    v.height = height();
    v.width = width();
    tq::writeSettingsValues(*ini, v, bImagesToProcess);
    // A file the user cannot write (read-only, someone else's) is left as it is.
    if (const auto saved =
            tq::fs::saveLines(iniPath, ini->render(), tq::fs::Durability::AtomicAndFlushed);
        !saved)
        gui.showMessage(QStringLiteral("The settings were not saved to \"%1\": %2")
                            .arg(shownPath, saved.failure().reason));
}
