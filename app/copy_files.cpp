/*
 * Runs one harvest pass: each stream's picture is picked, its date stamp kept in dtDateStamp for
 * FillMemo, and the picture copied under the stream's scratch name.
 */
#include "app/main_window.h"
#include "harvest/pick_file.h"
#include "platform/file_system.h"

void TQM57f1::CopyFiles(std::uint8_t bHowMany) {
    const tq::HarvestContext ctx{sWhereOldFilesGo, m_services.clock,
                                 [this](const QString& msg) { PostMsg(msg); }};
    TDateTime dtAgeYoungest = 0;
    QByteArray sFileWithYoungestImage;
    // bHowMany is the last index, not a count: 2 handles streams 0, 1 and 2. The second test keeps
    // the index inside the arrays.
    for (int bCount = 0; bCount <= bHowMany && bCount <= kMaxArr; ++bCount) {
        const QByteArray sourceDir = sDataRoot + sImageSrcFolder[bCount];
        tq::pickFileToCopyAndWeedFolder(sourceDir, std::uint8_t(bCount), sFileWithYoungestImage,
                                        dtAgeYoungest, ctx);
        if (dtAgeYoungest == 0)
            PostMsg(QStringLiteral("PickFileToCopyAndWeedFolder failed somehow. Bad folder spec?"));
        dtDateStamp[bCount] = dtAgeYoungest;
        if (dtAgeYoungest != 0)
            (void)tq::fs::copyFile(sourceDir + sFileWithYoungestImage,
                                   sPathForCreatedHtml + sSubfolderForScratchCopiesOfImages +
                                       sDestCoreFileName[bCount]);
    }
}
