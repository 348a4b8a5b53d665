// Tells what the Windows program makes of what Windows keeps for the user,
// as whatever environment it is started with:
//   tq-windows-probe regional
//       "lcid <hex>", "acp <n>", the page's text for 1 May 2024 09:31:04 and
//       a Messages line for 14 December 2026 08:05:09
//   tq-windows-probe settings FILE SECTION KEY
//       the key's value, in hex of its UTF-8, then the file as the program
//       writes it back, in hex
#include "core/date_texts.h"
#include "settings/ini_file.h"

#include <QCoreApplication>
#include <cstdio>
#include <windows.h>

namespace {

int regional() {
    const auto r = tq::RegionalSettings::system();
    std::printf("lcid %08lx\nacp %u\n", ::GetUserDefaultLCID(), ::GetACP());
    std::printf("%s\n", tq::defaultDateTimeText(tq::encodeDateTime({2024, 5, 1, 9, 31, 4}), r)
                            .toUtf8()
                            .constData());
    std::printf("%s\n",
                tq::messageLine(tq::encodeDateTime({2026, 12, 14, 8, 5, 9}), QStringLiteral("x"), r)
                    .toUtf8()
                    .constData());
    return 0;
}

int settings(const char* file, const char* section, const char* key) {
    QString reason;
    const auto doc = tq::loadIniFile(file, &reason);
    if (!doc) {
        std::printf("failed %s\n", qPrintable(reason));
        return 1;
    }
    std::printf("%s\n", doc->readText(section, key, "?").toHex().constData());
    std::printf("%s\n", doc->render().join("\r\n").toHex().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "regional" && argc == 2)
        return regional();
    if (mode == "settings" && argc == 5)
        return settings(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: tq-windows-probe regional | settings FILE SECTION KEY\n");
    return 2;
}
