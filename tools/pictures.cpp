/*
 * Paints camera-like pictures and encodes them as JPEG in memory, and estimates the picture size
 * for a wanted number of bytes from one trial encoding.
 */
#include "pictures.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>

namespace tq::pictures {

QByteArray cameraJpeg(const QString& caption, quint32 seed, QSize size, bool noise) {
    QImage image(size, QImage::Format_RGB32);
    const int hue = int(seed % 360);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 240));
    sky.setColorAt(1, QColor::fromHsv(hue, 200, 90));
    p.fillRect(image.rect(), sky);
    if (noise) {
        QRandomGenerator rng(seed);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // One offset from -32 to 31 serves all three channels, so the noise changes
                // brightness more than colour. The bounds keep each channel within 0 to 255.
                const int d = int(rng.bounded(64)) - 32;
                const QRgb c = line[x];
                line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255),
                               qBound(0, qBlue(c) + d, 255));
            }
        }
    }
    // Drawn after the noise, which would otherwise speckle the caption.
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(qMax(8, size.height() / 10));
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, caption);
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return jpeg;
}

QSize sizeForBytes(int bytes) {
    const QSize trial(640, 480);
    const double perPixel = double(cameraJpeg({}, 0, trial).size()) / (640.0 * 480.0);
    // Bytes grow roughly with the area, so each side grows with the square root: four times the
    // trial's bytes give scale 2, or 1280 by 960.
    const double scale = std::sqrt(double(bytes) / perPixel / (640.0 * 480.0));
    return {int(640 * scale), int(480 * scale)};
}

} // namespace tq::pictures
