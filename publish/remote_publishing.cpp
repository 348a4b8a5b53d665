/*
 * Connects the updates to the publishing worker. follow keeps one RemotePublishing in step with
 * the settings, with either a Publisher that reaches the remote or a SetHandoff that passes pages
 * to another process; afterUpdate then builds a PublishSet with savedPageSet and offers it to that
 * worker. When the files cannot be used, an object without a worker is kept, which remembers the
 * reason already told.
 */
#include "publish/remote_publishing.h"
#include "core/constants.h"
#include "core/paths.h"
#include "engine/update.h"
#include "platform/file_system.h"
#include "publish/publisher.h"
#include "publish/remote_access.h"
#include "publish/set_handoff.h"
#include "settings/load_settings.h"

namespace tq {
namespace {

// A name on the remote below the target's folder: relative, no "..".
std::optional<QString> remoteName(const QByteArray& localName) {
    // ".\pics\a.png" becomes "./pics/a.png" and then "pics/a.png"; "../a.png" is refused.
    QString name = QString::fromUtf8(localName).replace(u'\\', u'/');
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    if (!isPublishableName(name))
        return std::nullopt;
    return name;
}

QByteArray fileNameOf(const QByteArray& path) {
    // A bare name gives -1 for both, and mid(0) then keeps it whole.
    const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

} // namespace

// Builds the names just as savedPageSet does, so the two must change together; here a name that
// cannot be used is left out instead of failing the whole.
QStringList publishedNames(const Settings& settings) {
    QStringList names;
    for (int i = 0; i < settings.streams; ++i)
        if (const std::optional<QString> name =
                remoteName(settings.values.scratchSubfolder + scratchFileName(i)))
            names << *name;
    if (const std::optional<QString> page = remoteName(fileNameOf(settings.values.outputPath)))
        names << *page;
    return names;
}

std::optional<PublishSet> savedPageSet(const Settings& settings, const UpdateResult& result,
                                       QString* why) {
    // `why` stays untouched here: a page that was not saved is nothing to tell.
    if (result.error || result.pageLines.isEmpty())
        return std::nullopt;
    const auto cannot = [&](const QString& reason) -> std::optional<PublishSet> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    PublishSet set;
    const UpdateState& state = result.state;
    for (int i = 0; i < settings.streams; ++i) {
        const std::optional<QString> name =
            remoteName(settings.values.scratchSubfolder + scratchFileName(i));
        if (!name)
            return cannot(QStringLiteral("the scratch folder \"%1\" is not below the page's folder")
                              .arg(QString::fromUtf8(settings.values.scratchSubfolder)));
        const QByteArray path =
            !state.scratchPaths[i].isEmpty()
                ? state.scratchPaths[i]
                : resolvedPath(settings.outputFolder + settings.values.scratchSubfolder +
                                   scratchFileName(i),
                               state.currentFolder);
        // A stream without a picture yet has no copy to send.
        if (Result<QByteArray> bytes = fs::readWholeFile(path))
            set.files.push_back(publishFile(*name, std::move(bytes).value()));
    }
    // Sent under its bare file name, and added last because files go up in this order: a visitor
    // then does not get a page before its pictures.
    const std::optional<QString> page = remoteName(fileNameOf(settings.values.outputPath));
    if (!page)
        return cannot(QStringLiteral("the page has no file name"));
    // The very bytes just saved.
    set.files.push_back(publishFile(*page, fs::linesText(result.pageLines)));
    return set;
}

// Without a maker there is no worker, and remote.target is not touched; with one it must be set.
RemotePublishing::RemotePublishing(const RemoteSettings& remote, TransferMaker make,
                                   const Tell& tell)
    : m_remote(remote), m_tell(tell) {
    if (make)
        m_worker =
            std::make_unique<Publisher>(describeTarget(*remote.target), std::move(make), tell);
}

RemotePublishing::RemotePublishing(const RemoteSettings& remote, const QByteArray& handoff,
                                   const Tell& tell)
    : m_remote(remote), m_tell(tell), m_handoff(handoff),
      m_worker(std::make_unique<SetHandoff>(describeTarget(*remote.target), handoff, tell)) {}

void RemotePublishing::follow(std::shared_ptr<RemotePublishing>& slot, const RemoteSettings& remote,
                              const Tell& tell, const QByteArray& handoff) {
    const bool same = slot && slot->m_remote == remote && slot->m_handoff == handoff;
    // The same settings, and files that stayed the same (or that still
    // cannot be used, for the reason told already).
    if (same && (!handoff.isEmpty() || (slot->m_access && !slot->m_access->changed())))
        return;
    // Taken before the slot is reset, and only under the same settings, so that old and new
    // contents can be compared.
    std::optional<RemoteFiles> before;
    if (same && slot->m_access)
        before = slot->m_access->used();
    QString toldWhyNot = same ? slot->m_whyNot : QString();
    // Let go first, so that the old worker, unless someone else holds it, ends before a new one
    // starts.
    slot.reset();
    if (!remote.target)
        return;
    if (!handoff.isEmpty()) {
        slot = std::make_shared<RemotePublishing>(remote, handoff, tell);
        return;
    }
    const QString where = describeTarget(*remote.target);
    Result<std::shared_ptr<RemoteAccess>> access = RemoteAccess::open(remote, tell);
    QString whyNot;
    if (!access) {
        whyNot = onOneLine(access.failure()).reason;
        // While the files stay unusable each call comes here again; the same reason is not
        // repeated.
        if (whyNot != toldWhyNot)
            tell(QStringLiteral("Publishing to %1 cannot start: %2").arg(where, whyNot));
    } else if (before || !toldWhyNot.isEmpty()) {
        // Not told at a first start. After a failed one `before` is empty, so each file with
        // contents counts as changed.
        tell(changedFilesText(remote, before.value_or(RemoteFiles{}), (*access)->used()));
    }
    slot = std::make_shared<RemotePublishing>(
        remote, access ? (*access)->transfers() : TransferMaker{}, tell);
    slot->m_access = access ? *access : nullptr;
    slot->m_whyNot = whyNot;
}

void RemotePublishing::afterUpdate(const Settings& settings, const UpdateResult& result) {
    if (!m_worker)
        return;
    QString why;
    // `why` is empty when the page was not saved, so only a name that cannot be used is told, once
    // per object.
    if (std::optional<PublishSet> set = savedPageSet(settings, result, &why))
        m_worker->offer(std::move(*set));
    else if (!why.isEmpty() && !std::exchange(m_toldWhyNot, true))
        m_tell(QStringLiteral("Publishing to %1 cannot start: %2")
                   .arg(describeTarget(*m_remote.target), why));
}

} // namespace tq
