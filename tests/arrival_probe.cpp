// Watches the folders named on the command line, as whatever user it is
// started as, and tells on standard output what it sees: a "failed <errno>
// <message>" line for a folder it cannot watch, then "watching", then
// "arrived <stream> <name>" for the first arrival, and ends.
#include "core/constants.h"
#include "platform/arrival_watcher.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto made = tq::makeArrivalWatcher(kPictureFilter);
    if (!made) {
        std::printf("no watcher %s\n", qPrintable(made.failure().report()));
        return 2;
    }
    const auto watcher = std::move(made).value();
    QByteArrayList folders;
    for (int i = 1; i < argc; ++i)
        folders << argv[i];
    if (const tq::Status st = watcher->setFolders(folders); !st)
        std::printf("failed %d %s\n", st.failure().code, qPrintable(st.failure().message));
    QObject::connect(watcher.get(), &tq::ArrivalWatcher::arrived,
                     [&](int stream, const QByteArray& name) {
                         std::printf("arrived %d %s\n", stream, name.constData());
                         std::fflush(stdout);
                         app.quit();
                     });
    std::printf("watching\n");
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, [&] { app.exit(1); });
    return app.exec();
}
