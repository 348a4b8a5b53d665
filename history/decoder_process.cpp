/*
 * Runs the decoding program once for each picture and turns whatever happens to it into a
 * MadeCopies. The request goes to its standard input and the answer is gathered from its standard
 * output until it ends or the deadline passes; the exit state and `readAnswer` then decide whether
 * the answer counts.
 */
#include "history/decoder_process.h"
#include "history/decoder_protocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>

namespace tq {

Decoder processDecoder(const QString& program, int timeoutMs) {
    return [program, timeoutMs](const QByteArray& jpeg, CopySizes sizes) {
        MadeCopies made;
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, {}, QIODevice::ReadWrite);
        if (!process.waitForStarted(timeoutMs)) {
            made.fault = PictureFault::DecoderMissing;
            made.detail = process.errorString();
            return made;
        }
        const QDeadlineTimer deadline(timeoutMs);
        process.write(requestBytes(sizes, jpeg));
        // The closed channel marks the end of the request; QProcess closes it once the queued
        // bytes are written.
        process.closeWriteChannel();
        QByteArray answer;
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // At least 1 ms, as the time may run out between the loop's test and this call.
            process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            answer += process.readAllStandardOutput();
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
            made.fault = PictureFault::DecoderTimedOut;
            return made;
        }
        answer += process.readAllStandardOutput();
        const auto read = readAnswer(answer);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !read) {
            made.fault = PictureFault::DecoderCrashed;
            if (process.exitStatus() != QProcess::NormalExit)
                made.detail = QStringLiteral("it was ended by the system");
            else
                made.detail = QStringLiteral("exit code %1").arg(process.exitCode());
            return made;
        }
        // The answer may itself carry a picture's fault; that is passed on as it is.
        return *read;
    };
}

QString decoderProgramBesideThis() {
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(kDecoderProgramName);
}

} // namespace tq
