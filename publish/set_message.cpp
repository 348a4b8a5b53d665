/*
 * Writes a PublishSet as one flat message and reads it back. The layout is the magic, a count of
 * files, then for each file the size and bytes of its name and the size and bytes of its content,
 * all numbers being 32-bit big-endian. decodeSet() checks each field before it uses it and returns
 * a set only when the whole message fits.
 */
#include "publish/set_message.h"

#include <QtEndian>

namespace tq {
namespace {

constexpr char kMagic[] = "TQSET1\n";
// Less the closing zero of the literal: 7 bytes go out, not 8.
constexpr qsizetype kMagicSize = sizeof kMagic - 1;
constexpr quint32 kMostFiles = 64;
constexpr quint32 kLongestName = 1024;

void putNumber(QByteArray& out, quint32 n) {
    char b[4];
    qToBigEndian(n, b);
    out.append(b, 4);
}

Failure refused(const QString& why) {
    return Failure{{}, QStringLiteral("a page set that cannot be taken: %1").arg(why)};
}

} // namespace

// One file "a.txt" of 3 bytes makes 7 + 4 + 4 + 5 + 4 + 3 = 27 bytes. Nothing is checked here: a
// set with no files is encoded too, and decodeSet refuses it.
QByteArray encodeSet(const PublishSet& set) {
    QByteArray out(kMagic, kMagicSize);
    putNumber(out, quint32(set.files.size()));
    for (const PublishFile& f : set.files) {
        const QByteArray name = f.name.toUtf8();
        putNumber(out, quint32(name.size()));
        out += name;
        putNumber(out, quint32(f.bytes.size()));
        out += f.bytes;
    }
    return out;
}

Result<PublishSet> decodeSet(const QByteArray& message) {
    qsizetype at = 0;
    const auto take = [&](qsizetype n) -> std::optional<QByteArray> {
        // Compares with what is left instead of adding to `at`, so a huge size cannot overflow the
        // sum.
        if (n < 0 || message.size() - at < n)
            return std::nullopt;
        QByteArray part = message.mid(at, n);
        at += n;
        return part;
    };
    const auto number = [&]() -> std::optional<quint32> {
        const std::optional<QByteArray> b = take(4);
        if (!b)
            return std::nullopt;
        return qFromBigEndian<quint32>(b->constData());
    };
    // A message shorter than the magic gives std::nullopt, which is unequal as well.
    if (take(kMagicSize) != QByteArray(kMagic, kMagicSize))
        return refused(QStringLiteral("it does not start as one"));
    const std::optional<quint32> count = number();
    if (!count || *count == 0 || *count > kMostFiles)
        return refused(QStringLiteral("its number of files is out of bounds"));
    PublishSet set;
    for (quint32 i = 0; i < *count; ++i) {
        const std::optional<quint32> nameSize = number();
        if (!nameSize || *nameSize > kLongestName)
            return refused(QStringLiteral("a name is too long or cut short"));
        const std::optional<QByteArray> name = take(qsizetype(*nameSize));
        // Each read depends on the one before, so a cut anywhere ends as an empty `bytes`.
        const std::optional<quint32> size = name ? number() : std::nullopt;
        const std::optional<QByteArray> bytes = size ? take(qsizetype(*size)) : std::nullopt;
        if (!bytes)
            return refused(QStringLiteral("it is cut short"));
        const QString text = QString::fromUtf8(*name);
        // Bytes that are not valid UTF-8 are changed by the decoding and do not come back the
        // same.
        if (text.toUtf8() != *name || !isPublishableName(text))
            return refused(QStringLiteral("the name \"%1\" does not stay below the target's folder")
                               .arg(text));
        // The digest is not in the message; publishFile works it out again from the bytes
        // received.
        set.files.push_back(publishFile(text, *bytes));
    }
    if (at != message.size())
        return refused(QStringLiteral("it has bytes after its end"));
    return set;
}

} // namespace tq
