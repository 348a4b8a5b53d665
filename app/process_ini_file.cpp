/*
 * Loads the settings file from the program's folder into the window's members, creating it from a
 * template when it is missing. The parsed file becomes a SettingsValues, which is copied into the
 * members that the copying, the page and FormDestroy use. sPathToExeFolder must be set before the
 * call.
 */
#include "app/error_report.h"
#include "app/main_window.h"
#include "core/date_texts.h"
#include "platform/file_system.h"
#include "settings/ini_template.h"
#include "settings/settings_values.h"
#include "settings/window_placement.h"
#include "settings/written_folders.h"

#include <QGuiApplication>
#include <QScreen>

void TQM57f1::ProcessIniFile() {
    auto& gui = m_services.gui;
    // FormDestroy saves the settings only while this is true.
    boHadIniFileAlready = true;
    const QByteArray iniPath = sPathToExeFolder + kIniFileName;
    if (!tq::fs::fileExists(iniPath)) {
        boHadIniFileAlready = false;
        const TDateTime now = tq::dateTimeFromLocalSeconds(m_services.clock.nowLocal());
        const QByteArray created = tq::defaultDateTimeText(now, m_services.regional).toUtf8();
        // Flushed: the settings file is the user's only copy of them.
        if (const auto saved = tq::fs::saveLines(iniPath, tq::iniTemplateLines(created),
                                                 tq::fs::Durability::AtomicAndFlushed);
            !saved)
            throw tq::AppError(saved.failure().message + QStringLiteral(": ") +
                               saved.failure().reason);
        gui.showMessage(tq::firstRunMessage());
        // Termination is only requested: no return follows, so the new file is loaded below like
        // any other.
        gui.requestTerminate();
    }

    QString reason;
    const auto ini = tq::loadIniFile(iniPath, &reason);
    if (!ini)
        throw tq::AppError(QStringLiteral("Unable to read the settings file \"%1\": %2")
                               .arg(QString::fromUtf8(iniPath), reason));
    const tq::SettingsValues v = tq::readSettingsValues(*ini);
    // The folders come from v, because the members are not filled in yet.
    for (const QByteArray& folder : tq::writtenFolders(iniPath, v))
        tq::fs::removeLeftoverTemporaries(folder); // of a run that was killed

    sPathAndNameForCreatedHtml = v.outputPath;
    if (const auto folder = tq::outputFolderOf(v.outputPath)) {
        sPathForCreatedHtml = *folder;
    } else {
        // Without a usable folder the path is emptied, and the remaining settings are still taken
        // over.
        sPathForCreatedHtml.clear();
        gui.showMessage(QStringLiteral("In your ini file, set the Full drive path and name for "
                                       "output file to something like C:/www/pics.htm\r"
                                       "Program will terminate when you click OK"));
        gui.requestTerminate();
    }
    sSubfolderForScratchCopiesOfImages = v.scratchSubfolder;
    sDataRoot = v.dataRoot;
    for (int i = 0; i <= kMaxArr; ++i) {
        sImageSrcFolder[i] = v.streamFolders[i];
        sImageLabel[i] = v.labels[i];
    }
    iMinPerUpdate = v.minutes;
    // The saved position and size are fitted to the primary screen's area before they are applied.
    const auto place = tq::placeOnScreen({v.left, v.top, v.width, v.height},
                                         QGuiApplication::primaryScreen()->availableGeometry());
    move(place.left, place.top);
    resize(place.width, place.height);
    bImagesToProcess = std::uint8_t(v.howManyImages & 0xFF);
    // kMaxArr is the highest index, so the arrays hold kMaxArr + 1 streams; exactly that many
    // passes without a message.
    if (bImagesToProcess > kMaxArr + 1) {
        PostMsg(QStringLiteral("Too big 2014-2-7a"));
        gui.showMessage(QStringLiteral("You asked to process too many images. Your request has "
                                       "been over-ridden, and the maximum images (%1) substituted.")
                            .arg(kMaxArr + 1));
        bImagesToProcess = kMaxArr + 1;
    }
}
