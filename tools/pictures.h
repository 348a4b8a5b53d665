#pragma once
// Camera-like JPEG pictures for the simulator, the end-to-end tests and the
// benchmark.
#include <QByteArray>
#include <QSize>
#include <QString>

namespace tq::pictures {

// A gradient in a hue of its own, sensor noise when asked (so the picture
// compresses like a photograph), and a centred caption. The same arguments
// give the same bytes.
QByteArray cameraJpeg(const QString& caption, quint32 seed, QSize size, bool noise = true);

// The size of a noisy picture of about `bytes`.
QSize sizeForBytes(int bytes);

} // namespace tq::pictures
