#include "publish/publisher.h"
#include "platform/temporary_name.h"
#include "publish/remote_check.h"

#include <algorithm>
#include <map>
#include <utility>

namespace tq {

Publisher::Publisher(QString where, TransferMaker makeTransfer, Tell tell, Backoff backoff,
                     Pause pause)
    : SetWorker(std::move(where), std::move(tell), std::move(backoff), std::move(pause)),
      m_make(std::move(makeTransfer)) {
    start();
}

Publisher::~Publisher() {
    stop();
}

void Publisher::forget() {
    m_transfer.reset(); // the next attempt connects afresh
}

namespace {

// Removed at one connection, one request each: a listing of 700,000 of them
// would keep the page from going up for hours.
constexpr int kMostLeftovers = 100;

QString folderOf(const QString& name) {
    return name.left(name.lastIndexOf(u'/') + 1);
}

// A name the server listed: only a plain name in the program's own
// pattern, never one that reaches elsewhere, nor one a command line or a C
// string would cut short (a NUL, a line's end: "victim.htm\0.tq-abc123"
// would remove "victim.htm").
// A user's own "other.txt.tq-abc123" is no leftover of the program's: only
// those of the names `published` there are.
bool isLeftover(const QString& name, const QByteArrayList& published) {
    if (name.contains(u'/') || !isPublishableName(name))
        return false;
    QByteArray bytes = name.toUtf8();
    // nginx, with its body buffer on another disk, copies an upload to the
    // name and ".<digits>", and leaves that copy when the disk fills.
    if (const qsizetype dot = bytes.lastIndexOf('.');
        dot > 0 && dot + 1 < bytes.size() &&
        std::all_of(bytes.begin() + dot + 1, bytes.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        bytes.truncate(dot);
    const std::string_view listed(bytes.constData(), size_t(bytes.size()));
    return std::any_of(published.begin(), published.end(), [&](const QByteArray& base) {
        return fs::isRemoteLeftoverOf(listed,
                                      std::string_view(base.constData(), size_t(base.size())));
    });
}

QString temporaryBeside(const QString& name) {
    const QByteArray base = name.mid(name.lastIndexOf(u'/') + 1).toUtf8();
    const std::string tmp =
        fs::remoteTemporaryNameFor(std::string_view(base.constData(), size_t(base.size())));
    return folderOf(name) + QString::fromStdString(tmp);
}

} // namespace

Status Publisher::connect(const PublishSet& set) {
    std::unique_ptr<Transfer> t = m_make(cancelFlag());
    // Listing the folders written connects and logs in; what a run cut short
    // left there goes, and nothing else is touched. Uploads that replace at
    // once leave nothing behind.
    std::map<QString, QByteArrayList> folders; // the names published in each
    for (const PublishFile& f : set.files)
        folders[folderOf(f.name)] << f.name.mid(folderOf(f.name).size()).toUtf8();
    if (const auto own = folders.find(QString()); own != folders.end())
        own->second << QByteArray(kCheckFileName);
    int leftovers = 0;
    for (const auto& [folder, published] : folders) {
        QString trimmed = folder;
        if (trimmed.endsWith(u'/'))
            trimmed.chop(1);
        const Result<QStringList> names = t->list(trimmed);
        if (!names)
            return names.failure();
        // One that cannot be removed (another user's) stays and is no
        // reason not to publish.
        if (!t->putIsAtomic())
            for (const QString& name : *names) {
                if (!isLeftover(name, published))
                    continue;
                if (++leftovers > kMostLeftovers)
                    break;
                (void)t->remove(folder + name);
            }
    }
    if (leftovers > kMostLeftovers && !std::exchange(m_toldLeftovers, true))
        tell(QStringLiteral("Publishing to %1 found more than %2 leftover temporary files; %2 are "
                            "removed at each connection, the others are left there")
                 .arg(where())
                 .arg(kMostLeftovers));
    m_transfer = std::move(t);
    return {};
}

Status Publisher::deliver(const PublishSet& set) {
    if (!m_transfer)
        if (Status s = connect(set); !s)
            return s;
    for (const PublishFile& f : set.files) {
        if (const auto sent = m_sent.find(f.name); sent != m_sent.end() && sent->second == f.digest)
            continue;
        m_sent.erase(f.name); // unknown until it is through
        if (m_transfer->putIsAtomic()) {
            if (Status s = m_transfer->put(f.name, f.bytes); !s)
                return s;
        } else {
            const QString tmp = temporaryBeside(f.name);
            Status s = m_transfer->put(tmp, f.bytes);
            if (s)
                s = m_transfer->renameOver(tmp, f.name);
            if (!s) {
                // Not left for a visitor or the next run to find, where the
                // connection still serves.
                if (!cancelFlag())
                    (void)m_transfer->remove(tmp);
                return s;
            }
        }
        m_sent[f.name] = f.digest;
    }
    return {};
}

} // namespace tq
