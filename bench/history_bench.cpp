// tq-bench-history: the history's copies (a web-sized picture and a
// thumbnail) per second on one core, against vipsthumbnail and ImageMagick's
// convert making the same two sizes from the same camera-sized JPEGs; and
// the decoding process's peak memory at 3840x2160.
//   tq-bench-history [PICTURES_PER_SIZE]
#include "history/copy_maker.h"
#include "history/decoder_process.h"
#include "history/decoder_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <turbojpeg.h>
#include <vector>

namespace {

constexpr int kPictureWidth = 1280, kThumbnailWidth = 240;

// A scene with detail and noise, as a camera's JPEG compresses.
QByteArray cameraJpeg(int w, int h, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same pixels on
    // every run and the figures stay comparable.
    std::mt19937 rng(seed);
    std::vector<unsigned char> px(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(std::size_t(y) * w + x) * 3];
            // One noise value from 0 to 23 serves all three channels, so the grain varies
            // brightness rather than colour.
            const int n = int(rng() % 24);
            // A left-to-right ramp plus a checkerboard of 37 by 23 pixel cells. The largest sum is
            // 199 + 23 + 30 = 252, so red does not wrap; blue, shifted by the seed, does from seed
            // 9 on.
            p[0] = (unsigned char)((x * 200 / w + n + (((x / 37) ^ (y / 23)) & 1) * 30) & 255);
            p[1] = (unsigned char)((y * 220 / h + n) & 255);
            p[2] = (unsigned char)(((x + y) * 128 / (w + h) + n + seed * 13) & 255);
        }
    tjhandle c = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means tightly packed rows. With a null output pointer TurboJPEG allocates the
    // buffer itself, so it must be released with tjFree, after QByteArray has taken its copy.
    tjCompress2(c, px.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(c);
    return bytes;
}

// True only for a program that started, ended within two minutes without crashing and returned 0.
// Each entry of env is NAME=value, split at the first equals sign, and is added to the inherited
// environment.
bool run(const QString& program, const QStringList& args, const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The decoding process's own peak on one picture, in kB, as GNU time tells
// it (a child started from this process, fork or vfork, would count this
// process's memory too); -1 without it.
long decoderPeakKb(const QString& decoder, const QString& requestFile) {
    QProcess p;
    p.setStandardInputFile(requestFile);
    p.setStandardOutputFile(QProcess::nullDevice());
    const QString out = requestFile + QStringLiteral(".peak");
    // The figure goes to a file of its own, apart from anything the decoder writes to standard
    // error. GNU time passes on the decoder's exit code, so a failed decode also ends in -1 below.
    p.start(QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), out, decoder});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLong() : -1;
}

// A time of 0 ms gives 0 instead of a division by zero; 10 pictures in 400 ms give 25.
double perSecond(int n, qint64 ms) {
    return ms > 0 ? n * 1000.0 / double(ms) : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is no number becomes 0 in atoi and is raised to 1, so the divisions by n below
    // hold.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    const QString decoder = QStringLiteral(TQ_DECODER_PATH);
    const QString vips = QStringLiteral("/usr/bin/vipsthumbnail");
    const QString magick = QStringLiteral("/usr/bin/convert-im6.q16");
    std::printf("%d pictures a size; copies %d and %d pixels on the longest side; one core\n", n,
                kPictureWidth, kThumbnailWidth);
    // One printed line per picture size. Times are milliseconds and byte counts are sums over all
    // n pictures, while decoderPeakKb is the highest single peak. One failed step clears ok for
    // the whole row, and its rates are still printed.
    struct Row {
        QString size;
        qint64 bytes{0}, copyBytes{0}, inProcess{0}, viaProcess{0}, vips{0}, magick{0};
        long decoderPeakKb{0};
        bool ok{true};
    };
    std::vector<Row> rows;
    // files[k] holds the paths for rows[k]; the second loop relies on both growing in step.
    std::vector<std::vector<QString>> files;
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        Row r;
        r.size = QStringLiteral("%1x%2").arg(w).arg(h);
        std::vector<QByteArray> pictures;
        files.emplace_back();
        // Every picture is generated and saved before the timer starts, so encoding and writing
        // them is not counted.
        for (int i = 0; i < n; ++i) {
            pictures.push_back(cameraJpeg(w, h, unsigned(i)));
            r.bytes += pictures.back().size();
            files.back().push_back(dir + QStringLiteral("%1_%2.jpg").arg(r.size).arg(i));
            QFile f(files.back().back());
            r.ok &= f.open(QIODevice::WriteOnly) && f.write(pictures.back()) > 0;
        }
        QElapsedTimer t;
        t.start();
        for (const QByteArray& p : pictures) {
            const tq::MadeCopies made = tq::makeCopies(p, {kPictureWidth, kThumbnailWidth});
            r.copyBytes += made.picture.size() + made.thumbnail.size();
        }
        r.inProcess = t.elapsed();
        // Set up before the restart, so only the calls themselves are timed.
        const tq::Decoder process = tq::processDecoder(decoder);
        t.restart();
        for (const QByteArray& p : pictures)
            r.ok &= process(p, {kPictureWidth, kThumbnailWidth}).ok();
        r.viaProcess = t.elapsed();
        // Peaks are taken in a pass of their own, after viaProcess is read, so that GNU time and
        // the request files do not slow the measured rate.
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const QString request = files.back()[i] + QStringLiteral(".request");
            QFile f(request);
            r.ok &= f.open(QIODevice::WriteOnly) &&
                    f.write(tq::requestBytes({kPictureWidth, kThumbnailWidth}, pictures[i])) > 0;
            // Closing flushes QFile's buffer; the decoder reads this file as its standard input
            // and could otherwise get a cut-off request.
            f.close();
            const long peak = decoderPeakKb(decoder, request);
            // A peak of -1 marks the row as failed but leaves the maximum alone, which starts at
            // 0.
            r.ok &= peak > 0;
            r.decoderPeakKb = std::max(r.decoderPeakKb, peak);
        }
        rows.push_back(r);
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        Row& r = rows[k];
        QElapsedTimer t;
        t.start();
        // vipsthumbnail takes every picture in one run, a run per size.
        for (const int size : {kPictureWidth, kThumbnailWidth}) {
            QStringList args(files[k].begin(), files[k].end());
            // vipsthumbnail fills in %s with the input's base name, and arg() fills in %1 with the
            // size: 1920x1080_0.jpg becomes 1920x1080_0_v1280.jpg.
            args << QStringLiteral("-s") << QString::number(size) << QStringLiteral("-o")
                 << QStringLiteral("%s_v%1.jpg").arg(size);
            // One worker thread keeps the comparison to a single core, as the thread limit does
            // for convert below.
            r.ok &= run(vips, args, {QStringLiteral("VIPS_CONCURRENCY=1")});
        }
        r.vips = t.elapsed();
        t.restart();
        // convert starts anew for each picture and size, so its time includes 2n process starts:
        // 20 for 10 pictures, against 2 for vipsthumbnail.
        for (const QString& in : files[k])
            for (const int size : {kPictureWidth, kThumbnailWidth})
                r.ok &= run(magick, {QStringLiteral("-limit"), QStringLiteral("thread"),
                                     QStringLiteral("1"), in, QStringLiteral("-thumbnail"),
                                     QStringLiteral("%1x%1").arg(size),
                                     in + QStringLiteral("_m%1.jpg").arg(size)});
        r.magick = t.elapsed();
    }
    std::printf("%-10s %11s %11s %11s %11s %8s %8s %9s\n", "size", "in-process", "process",
                "vipsthumb", "convert", "JPEG KB", "copies", "peak MB");
    // Rates count source pictures, each standing for both copies. The KB and MB columns use
    // integer division and round down: a peak of 153500 kB prints as 149.
    for (const Row& r : rows)
        std::printf("%-10s %9.1f/s %9.1f/s %9.1f/s %9.1f/s %8lld %7.1f%% %9ld%s\n",
                    qPrintable(r.size), perSecond(n, r.inProcess), perSecond(n, r.viaProcess),
                    perSecond(n, r.vips), perSecond(n, r.magick), r.bytes / n / 1024,
                    100.0 * double(r.copyBytes) / double(r.bytes), r.decoderPeakKb / 1024,
                    r.ok ? "" : "  (a run failed)");
    return 0;
}
