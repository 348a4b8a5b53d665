// A stand-in for cameras: writes real JPEG pictures, captioned with the
// camera's name and the time, into stream folders at a chosen rate.
//
//   tq-camsim [--every SECONDS] [--count N] [--size WxH] [--noise]
//             [--chunks N --chunk-ms MS] [--via-temp] FOLDER=NAME...
//
// --chunks writes each picture in N pieces with a pause between them, holding
// the file open as an upload does; --via-temp writes ".NAME.part" and renames
// it, as some FTP servers do. --count 0 (the default) goes on until stopped.
#include "pictures.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <cstdio>

namespace {

struct Camera {
    QString folder;
    QString name;
};

QByteArray picture(const Camera& cam, const QSize& size, bool noise, quint32 serial) {
    const QString when =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd\nHH:mm:ss"));
    // The serial moves the seed by one from round to round, so a camera's pictures differ in hue
    // and noise even when their captions are the same.
    return tq::pictures::cameraJpeg(cam.name + QLatin1Char('\n') + when, qHash(cam.name) + serial,
                                    size, noise);
}

bool writePicture(const QString& path, const QByteArray& data, int chunks, int chunkMs,
                  bool viaTemp) {
    const QFileInfo info(path);
    // The temporary file lies in the target's own folder, so the rename needs no copying:
    // "gate.jpg" is first written as ".gate.jpg.part".
    const QString target =
        viaTemp ? info.dir().filePath(QLatin1Char('.') + info.fileName() + ".part") : path;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Rounded up, so that no bytes are left over: 10 bytes in 4 chunks go out as 3, 3, 3 and 1.
    // Short data may need fewer pieces than asked. The caller must pass at least 1 for chunks.
    const qsizetype piece = (data.size() + chunks - 1) / chunks;
    for (qsizetype at = 0; at < data.size(); at += piece) {
        if (file.write(data.mid(at, piece)) < 0)
            return false;
        // Hands QFile's buffer to the system, so that a reader sees this piece during the pause
        // and not only at the close.
        file.flush();
        // The pause follows the last piece too, so the file stays open for a while at its full
        // size.
        if (chunks > 1)
            QThread::msleep(ulong(chunkMs));
    }
    file.close();
    // QFile::rename does not replace an existing file, so when the first try fails the old target
    // is removed and the rename repeated.
    return !viaTemp || QFile::rename(target, path) ||
           (QFile::remove(path) && QFile::rename(target, path));
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QGuiApplication, which picks its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no window: it only draws pictures
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Writes camera-like JPEG pictures into stream folders."));
    cli.addHelpOption();
    const QCommandLineOption every(QStringLiteral("every"), "Seconds between pictures.", "s", "10");
    const QCommandLineOption count(QStringLiteral("count"), "Pictures per camera, 0 for no end.",
                                   "n", "0");
    const QCommandLineOption size(QStringLiteral("size"), "Picture size.", "WxH", "640x480");
    const QCommandLineOption noise(QStringLiteral("noise"), "Add camera noise (bigger files).");
    const QCommandLineOption chunks(QStringLiteral("chunks"), "Write each picture in N pieces.",
                                    "n", "1");
    const QCommandLineOption chunkMs(QStringLiteral("chunk-ms"), "Pause between pieces.", "ms",
                                     "200");
    const QCommandLineOption viaTemp(QStringLiteral("via-temp"),
                                     "Write a temporary name, then rename.");
    cli.addOptions({every, count, size, noise, chunks, chunkMs, viaTemp});
    cli.addPositionalArgument("FOLDER=NAME", "A stream folder and the camera's name.");
    cli.process(app);

    QList<Camera> cameras;
    for (const QString& arg : cli.positionalArguments()) {
        // Split at the last '=', so a folder may contain one: "a=b=Gate" is folder "a=b" and name
        // "Gate". Without '=', the whole argument is the folder, and its last part names the
        // camera.
        const qsizetype eq = arg.lastIndexOf(QLatin1Char('='));
        cameras.append(eq > 0 ? Camera{arg.left(eq), arg.mid(eq + 1)}
                              : Camera{arg, QDir(arg).dirName()});
    }
    // A missing or unreadable number becomes 0, which makes the size empty and ends in the help
    // text with exit code 2.
    const QStringList wh = cli.value(size).split(QLatin1Char('x'));
    const QSize pictureSize(wh.value(0).toInt(), wh.value(1).toInt());
    if (cameras.isEmpty() || pictureSize.isEmpty())
        cli.showHelp(2);

    const int total = cli.value(count).toInt();
    for (int n = 0; total == 0 || n < total; ++n) {
        // The pause lies between rounds, with none before the first or after the last. Fractions
        // count: 0.5 gives 500 ms.
        if (n > 0)
            QThread::msleep(ulong(cli.value(every).toDouble() * 1000));
        for (const Camera& cam : cameras) {
            const QString name =
                cam.name +
                QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMdd_HHmmss_zzz")) +
                ".jpg";
            const QString path = QDir(cam.folder).filePath(name);
            // The lower limit of 1 keeps writePicture from dividing by zero when the option is 0
            // or not a number.
            if (!writePicture(path, picture(cam, pictureSize, cli.isSet(noise), quint32(n)),
                              qMax(1, cli.value(chunks).toInt()), cli.value(chunkMs).toInt(),
                              cli.isSet(viaTemp))) {
                std::fprintf(stderr, "tq-camsim: cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
            // Without the flush, a program reading this through a pipe would learn of the picture
            // late.
            std::fflush(stdout);
        }
    }
    return 0;
}
