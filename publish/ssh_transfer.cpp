/*
 * Carries out list, put, rename and remove over one SFTP session, which the first call opens
 * through connect() and later calls reuse. The caller's thread makes the libssh calls, and they
 * may block; a second thread, m_watch, cuts the socket under them when the cancel flag is set or
 * the call's Deadline has passed. The two share the socket number, the deadline and two flags
 * under m_watchMutex. A call that fails goes through failed(), which turns the cut, the SFTP
 * status or the session's state into one reason for the user.
 */
#include "publish/ssh_transfer.h"
#include "platform/connection_cut.h"
#include "platform/file_system.h"
#include "platform/socket_wait.h"
#include "publish/remote_failure.h"
#include "publish/remote_file_limits.h"

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <mutex>
#include <optional>
#include <thread>

// Older ones send SFTP's plain rename, which fails over an existing file.
static_assert(LIBSSH_VERSION_INT >= SSH_VERSION_INT(0, 11, 0), "libssh 0.11 or later is needed");

namespace tq {
namespace {

// libssh's own packet limit is 32 KiB; the cancel flag is looked at between.
constexpr qsizetype kChunk = 16 * 1024;
constexpr qsizetype kMostListed = 100000;
constexpr size_t kLongestName = 255;
// How long a stop may wait to be seen while the connection is being made.
constexpr auto kStopLook = std::chrono::milliseconds(50);

// The one extension that replaces a file in one step: a plain SFTP rename
// fails when the target exists, and delete-then-rename leaves a moment
// with no page.
constexpr const char* kAtomicRename = "posix-rename@openssh.com";

struct LibsshGlobal {
    LibsshGlobal() { ssh_init(); }
};

// A null string, as libssh may give for want of an answer, becomes an empty one.
QString text(const char* s) {
    return QString::fromUtf8(s ? s : "");
}

// libssh's time-out for each wait, in its seconds and microseconds.
void setTimeout(ssh_session session, std::chrono::milliseconds wait) {
    // 1500 ms becomes 1 s and 500000 µs; libssh adds the two options together, so both are set
    // each time, even when one is 0.
    const long seconds = long(wait.count() / 1000);
    const long micro = long(wait.count() % 1000) * 1000;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micro);
}

class SshTransfer final : public Transfer {
  public:
    // The settings must hold a target, since it is dereferenced here; transferFor() checks that
    // first. The cancel flag is kept by reference and must outlive the transfer.
    SshTransfer(const RemoteSettings& settings, const Credentials& credentials,
                const TimeLimits& limits, const std::atomic<bool>& cancel)
        : m_settings(settings), m_target(*settings.target), m_credentials(credentials),
          m_limits(limits), m_cancel(cancel) {
        // The first transfer made initialises libssh, once for the process, and later ones find it
        // done.
        static LibsshGlobal global;
        // A stop must not wait for a time-out: the connection is cut under
        // the blocked call, which then fails.
        m_watch = std::thread([this] {
            std::unique_lock lock(m_watchMutex);
            while (!m_ending) {
                // Stopped, or one call past its time: a server that trickles
                // is given up on as one that is silent.
                const bool late = m_deadline && std::chrono::steady_clock::now() > *m_deadline;
                if ((m_cancel || late) && m_socket >= 0) {
                    net::cutConnection(m_socket);
                    // Forgotten as soon as it is cut, so that the next round does not cut the same
                    // number again.
                    m_socket = -1;
                    m_cutLate = late;
                    if (m_cancel)
                        break;
                }
                // Whoever sets the cancel flag does not notify this condition, so it is polled: a
                // stop or a passed deadline is seen within about 100 ms. The wait releases the
                // mutex, which lets Deadline and failed() in meanwhile.
                m_watchWake.wait_for(lock, std::chrono::milliseconds(100));
            }
        });
    }

    ~SshTransfer() override {
        {
            // The watch is ended and joined before the session is freed. Freeing closes the
            // socket, and a watch still running could then cut a number the system has given to
            // something else.
            const std::lock_guard lock(m_watchMutex);
            m_ending = true;
        }
        m_watchWake.notify_all();
        m_watch.join();
        // The SFTP session runs on a channel of the SSH session, so it has to go first.
        if (m_sftp)
            sftp_free(m_sftp);
        if (m_session) {
            // The goodbye is sent on a connection that was made and not cancelled; after a stop,
            // nothing more is tried on the wire.
            if (m_connected && !m_cancel)
                ssh_disconnect(m_session);
            ssh_free(m_session);
        }
    }

    // put() empties the file and then writes it in pieces, so a reader could meet half of it. A
    // caller that needs a whole file at every moment uploads under another name and uses
    // renameOver().
    bool putIsAtomic() const override { return false; }

    Result<QStringList> list(const QString& folder) override {
        // Made before connect(), so the time for connecting and logging in counts against the
        // call's limit too.
        const Deadline d(*this, 0);
        if (Status s = connect(); !s)
            return s.failure();
        const QByteArray path = remotePath(folder);
        sftp_dir dir = sftp_opendir(m_sftp, path.constData());
        if (!dir) {
            if (sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE)
                return QStringList{};
            return failed(QStringLiteral("cannot list \"%1\"").arg(text(path)));
        }
        QStringList names;
        qsizetype listed = 0;
        while (sftp_attributes a = sftp_readdir(m_sftp, dir)) {
            // A server that never ends its listing does not fill the memory;
            // no name of the program's is that long.
            if (a->name && std::strlen(a->name) > kLongestName) {
                sftp_attributes_free(a);
                continue;
            }
            // Every entry with a name of ordinary length counts, folders and links as well: 100000
            // are taken, and the next one ends the call with a failure.
            if (++listed > kMostListed) {
                sftp_attributes_free(a);
                sftp_closedir(dir);
                return Failure{{},
                               QStringLiteral("the server lists more than %1 names in \"%2\"")
                                   .arg(kMostListed)
                                   .arg(text(path))};
            }
            // Folders, links and entries whose type the server does not give are left out of the
            // result.
            if (a->type == SSH_FILEXFER_TYPE_REGULAR && a->name)
                names << text(a->name);
            sftp_attributes_free(a);
        }
        // sftp_readdir() returns null both at the end and on an error, and this tells them apart:
        // half a listing must not pass for a whole one. It is asked before the close, which frees
        // dir.
        const bool whole = sftp_dir_eof(dir) != 0;
        sftp_closedir(dir);
        if (!whole)
            return failed(QStringLiteral("cannot list \"%1\"").arg(text(path)));
        return names;
    }

    Status put(const QString& path, const QByteArray& bytes) override {
        // The limit grows with the upload: at the default limits 1 MiB gets 120 s and 1048576 /
        // 16384 = 64 s more, 184 s in all.
        const Deadline d(*this, bytes.size());
        if (Status s = connect(); !s)
            return s;
        const QByteArray where = remotePath(path);
        sftp_file file = open(where);
        // Folders are looked at just when the open reports a missing path, so an upload into an
        // existing folder costs no extra requests.
        if (!file && sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE) {
            if (Status made = makeFolders(where); !made)
                return made;
            file = open(where);
        }
        if (!file)
            return failed(QStringLiteral("cannot create \"%1\"").arg(text(where)), bytes.size());
        // The server may take less than it was offered, so the position moves by what was written.
        // 40000 bytes go as 16384, 16384 and 7232 if each piece is taken whole; with no bytes the
        // loop is skipped and an empty file is left.
        for (qsizetype at = 0; at < bytes.size();) {
            if (m_cancel) {
                sftp_close(file);
                return stopped();
            }
            const ssize_t n = sftp_write(file, bytes.constData() + at,
                                         size_t(std::min(kChunk, bytes.size() - at)));
            // Zero counts as a failure too, as the loop would otherwise make no progress.
            if (n <= 0) {
                // The reason is worked out before the close, whose own exchange with the server
                // could replace the error. What is still to go, not the whole size, is compared
                // with the free space.
                Status s = failed(QStringLiteral("cannot write \"%1\"").arg(text(where)),
                                  bytes.size() - at);
                sftp_close(file);
                return s;
            }
            at += n;
        }
        // The server tells only at the close that the last bytes could not go.
        if (sftp_close(file) != SSH_OK)
            return failed(QStringLiteral("cannot write \"%1\"").arg(text(where)), bytes.size());
        return {};
    }

    Status renameOver(const QString& from, const QString& to) override {
        const Deadline d(*this, 0);
        if (Status s = connect(); !s)
            return s;
        const QByteArray a = remotePath(from);
        const QByteArray b = remotePath(to);
        // libssh uses the atomic extension for this when the server has it, and connect() has
        // turned away servers that lack it.
        if (sftp_rename(m_sftp, a.constData(), b.constData()) != SSH_OK)
            return failed(QStringLiteral("cannot rename \"%1\" over \"%2\"").arg(text(a), text(b)));
        return {};
    }

    Status remove(const QString& path) override {
        const Deadline d(*this, 0);
        if (Status s = connect(); !s)
            return s;
        const QByteArray where = remotePath(path);
        // A file that is already gone counts as removed, so a removal can be repeated.
        if (sftp_unlink(m_sftp, where.constData()) != SSH_OK &&
            sftp_get_error(m_sftp) != SSH_FX_NO_SUCH_FILE)
            return failed(QStringLiteral("cannot remove \"%1\"").arg(text(where)));
        return {};
    }

  private:
    // The time one call may take, for the watch to cut it at.
    struct Deadline {
        // There is one deadline for the whole transfer, not a stack. The public calls set it; a
        // helper they use must not make a Deadline of its own, since its end would clear the outer
        // one and leave the rest of the call without a limit.
        Deadline(SshTransfer& t, qsizetype bytes) : m_t(t) {
            const std::lock_guard lock(t.m_watchMutex);
            t.m_deadline = std::chrono::steady_clock::now() + t.m_limits.longestFor(bytes);
        }
        ~Deadline() {
            const std::lock_guard lock(m_t.m_watchMutex);
            m_t.m_deadline.reset();
        }
        SshTransfer& m_t;
    };

    QByteArray remotePath(const QString& relative) const {
        // The two are joined with no slash added, so the folder has to bring its own. An empty
        // relative path gives the folder itself: "/srv/www/" becomes "/srv/www", while "/" stays
        // as it is.
        QString p = m_target.folder + relative;
        if (p.size() > 1 && p.endsWith(u'/'))
            p.chop(1);
        return p.toUtf8();
    }

    sftp_file open(const QByteArray& where) {
        // An existing file is emptied at once. The mode asks for a new file that its owner can
        // write and everyone can read, as a web server needs.
        return sftp_open(m_sftp, where.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    // Makes what is missing above the file, from the top down. "/a/b/c.html" splits into "", "a",
    // "b" and "c.html"; the loop skips the first and the last and looks at "/a", then "/a/b". The
    // path is taken to begin with a slash.
    Status makeFolders(const QByteArray& file) {
        const QByteArrayList parts = file.split('/');
        QByteArray folder;
        for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
            folder += '/' + parts[i];
            // Whatever made the stat fail, making the folder is tried next, and it is that refusal
            // which is reported.
            if (sftp_attributes a = sftp_stat(m_sftp, folder.constData())) {
                sftp_attributes_free(a);
                continue;
            }
            if (sftp_mkdir(m_sftp, folder.constData(), 0755) != SSH_OK)
                return failed(QStringLiteral("cannot make the folder \"%1\"").arg(text(folder)));
        }
        return {};
    }

    static Failure stopped() { return remoteFailure({RemoteTrouble::Stopped}); }

    // What the last call's failure means to the user; `needed` bytes that
    // were still to go tell a full disk from other refusals, which an
    // SFTP version 3 server cannot name.
    Failure failed(const QString& doing, qsizetype needed = 0) {
        if (m_session && !ssh_is_connected(m_session)) {
            const std::lock_guard lock(m_watchMutex);
            m_socket = -1; // closed by libssh: the number is no longer ours
        }
        if (m_cancel)
            return stopped();
        // Read before diskIsFull(), which sends a request of its own and could change it.
        const int code = m_sftp ? sftp_get_error(m_sftp) : 0;
        RemoteFailure f{RemoteTrouble::Other, {}, doing};
        if (const std::lock_guard lock(m_watchMutex); m_cutLate)
            return remoteFailure({RemoteTrouble::Silent, {}, doing}, code);
        switch (code) {
        case SSH_FX_PERMISSION_DENIED:
            f.kind = RemoteTrouble::NoPermission;
            break;
        case SSH_FX_NO_SUCH_FILE:
            f.kind = RemoteTrouble::NoSuchFile;
            break;
        case SSH_FX_NO_CONNECTION:
        case SSH_FX_CONNECTION_LOST:
            f.kind = RemoteTrouble::ConnectionLost;
            break;
        default:
            // libssh keeps every refusal as the session's error too; only a
            // fatal one means the connection went.
            if (ssh_get_error_code(m_session) == SSH_FATAL || !ssh_is_connected(m_session))
                f = {RemoteTrouble::ConnectionLost, text(ssh_get_error(m_session)), doing};
            // No status at all: libssh waited its time for one in vain (the
            // session's error is then an earlier refusal's).
            else if (code == SSH_FX_OK)
                f.kind = RemoteTrouble::Silent;
            else if (needed > 0 && diskIsFull(needed))
                f.kind = RemoteTrouble::DiskFull;
            else
                f.words = QStringLiteral("the server refused (SFTP status %1%2)")
                              .arg(code)
                              .arg(serverWords());
        }
        return remoteFailure(f, code);
    }

    // The words of the server's last refusal, which libssh keeps after its
    // own "SFTP server: "; a server's "Failure" says nothing and is left out.
    QString serverWords() const {
        // The session's error may also hold words of libssh's own. Without the mark in front they
        // are not the server's, and nothing is returned.
        QString said = text(ssh_get_error(m_session));
        const QLatin1String mark("SFTP server: ");
        if (!said.startsWith(mark))
            return {};
        // This text comes from the server, so it is kept to 300 characters, and the control
        // characters in it become spaces to keep the message on one line.
        said = said.mid(mark.size()).trimmed().left(300);
        for (QChar& c : said)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = u' ';
        // "SFTP server: Quota exceeded" gives ": Quota exceeded", ready to follow the status
        // number; "SFTP server: Failure" gives nothing.
        if (said.isEmpty() || said.compare(QLatin1String("Failure"), Qt::CaseInsensitive) == 0)
            return {};
        return QStringLiteral(": ") + said;
    }

    // A guess from the free space, made after a refusal. Where the server cannot tell its free
    // space the answer is false, and the failure is told as a plain refusal.
    bool diskIsFull(qsizetype needed) {
        if (!sftp_extension_supported(m_sftp, "statvfs@openssh.com", "2"))
            return false;
        const QByteArray folder = remotePath({});
        sftp_statvfs_t v = sftp_statvfs(m_sftp, folder.constData());
        if (!v)
            return false;
        // Blocks open to ordinary users times their size: 10 blocks of 4096 are 40960 bytes, which
        // is full for 50000 still to go and not for 40000.
        const bool full = v->f_bavail * v->f_frsize < quint64(needed);
        sftp_statvfs_free(v);
        return full;
    }

    // libssh's words for what just failed, never the password.
    QString libraryWords() const {
        // An empty password is not replaced, since replacing an empty string would put the mark
        // between all the characters.
        QString detail = text(ssh_get_error(m_session));
        if (!m_credentials.password.isEmpty())
            detail.replace(m_credentials.password, QStringLiteral("…"));
        return detail;
    }
    Failure connectFailure(RemoteTrouble kind) {
        return remoteFailure({kind, libraryWords()}, ssh_get_error_code(m_session));
    }
    // For troubles that have no kind of their own: the sentence given, with libssh's words after
    // it in brackets if there are any.
    Failure connectFailure(const QString& why) {
        const QString detail = libraryWords();
        return Failure{{},
                       detail.isEmpty() ? why : why + QStringLiteral(" (") + detail + u')',
                       Why::System,
                       ssh_get_error_code(m_session)};
    }

    // Begins every public call that reaches the server. A non-null m_sftp means that the
    // connection is made, the host key checked, the login done and the extension found, so any
    // failure on the way must leave it null.
    Status connect() {
        if (m_sftp)
            return {};
        if (m_cancel)
            return stopped();
        if (!m_session)
            m_session = ssh_new();
        // The user in the target goes before the one in the credentials; with neither, the option
        // is left unset and libssh takes its own default. Port 0 stands for 22.
        const QByteArray host = m_target.host.toUtf8();
        const QByteArray user =
            (m_target.user.isEmpty() ? m_credentials.user : m_target.user).toUtf8();
        const unsigned int port = m_target.port ? unsigned(m_target.port) : 22u;
        const bool no = false;
        ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
        if (!user.isEmpty())
            ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData());
        // This limit holds for the host key check and the login as well, until the one for a
        // stalled server replaces it below.
        setTimeout(m_session, m_limits.connect);
        // Only what the settings name: no ~/.ssh/config, no agent, no
        // system-wide host keys.
        ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, m_settings.knownHostsFile.constData());
        ssh_options_set(m_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS,
                        m_settings.knownHostsFile.constData());
        if (const int done = connectWatching(); done != SSH_OK) {
            // Asked first because connectWatching() returns SSH_AGAIN for a stop as well as for a
            // server that took too long.
            if (m_cancel)
                return stopped();
            if (done == SSH_AGAIN)
                return connectFailure(RemoteTrouble::Silent);
            // libssh gives no separate code for these causes, so its words are searched; what
            // matches neither is told as a refused connection.
            const QString e = text(ssh_get_error(m_session));
            if (e.contains(QLatin1String("resolve"), Qt::CaseInsensitive))
                return connectFailure(RemoteTrouble::HostNotFound);
            if (e.contains(QLatin1String("timeout"), Qt::CaseInsensitive))
                return connectFailure(RemoteTrouble::Silent);
            return connectFailure(RemoteTrouble::ConnectionRefused);
        }
        m_connected = true;
        {
            const std::lock_guard lock(m_watchMutex);
            // From here the watch can cut the connection. It is told before the host key check and
            // the login, since the login waits on the server.
            m_socket = std::intptr_t(ssh_get_fd(m_session));
        }
        // The host key is settled before the login, so the user's key is not offered to a server
        // that is not in the known-hosts file.
        if (Status s = checkHostKey(); !s)
            return s;
        if (Status s = authenticate(); !s)
            return s;
        setTimeout(m_session, m_limits.stalled);
        m_sftp = sftp_new(m_session);
        if (!m_sftp || sftp_init(m_sftp) != SSH_OK) {
            // Freed and set back to null, or the next call would take the half-made session for a
            // ready one.
            if (m_sftp) {
                sftp_free(m_sftp);
                m_sftp = nullptr;
            }
            return connectFailure(QStringLiteral("the server offers no SFTP"));
        }
        // Found out at connecting, before any file is sent, rather than at the rename that follows
        // an upload.
        if (!sftp_extension_supported(m_sftp, kAtomicRename, "1")) {
            sftp_free(m_sftp);
            m_sftp = nullptr;
            return Failure{{},
                           QStringLiteral("the server cannot replace a file in one step (it lacks "
                                          "the SFTP extension %1, which OpenSSH offers)")
                               .arg(QLatin1String(kAtomicRename))};
        }
        return {};
    }

    // Not blocking, so that a stop is seen while the server has yet to
    // answer, before there is a socket the watch could cut. SSH_AGAIN: the
    // server took too long, or the stop came.
    int connectWatching() {
        // In non-blocking mode ssh_connect() is called again and again and goes on where it left
        // off. Each round waits up to 50 ms for the direction libssh wants, then looks at the flag
        // and the time.
        const auto giveUp = std::chrono::steady_clock::now() + m_limits.connect;
        ssh_set_blocking(m_session, 0);
        int done = SSH_AGAIN;
        while ((done = ssh_connect(m_session)) == SSH_AGAIN && !m_cancel) {
            if (std::chrono::steady_clock::now() > giveUp)
                break;
            const int wants = ssh_get_poll_flags(m_session);
            net::waitForSocket(std::intptr_t(ssh_get_fd(m_session)), wants & SSH_READ_PENDING,
                               wants & SSH_WRITE_PENDING, kStopLook);
        }
        // Set back whatever came of it: the calls after this one are written to block until they
        // have an answer.
        ssh_set_blocking(m_session, 1);
        return done;
    }

    Status checkHostKey() {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(m_session, &key) != SSH_OK)
            return connectFailure(QStringLiteral("the server showed no host key"));
        unsigned char* hash = nullptr;
        size_t length = 0;
        QString fingerprint;
        // The fingerprint is for the messages alone; if it cannot be made it stays empty, and the
        // check below goes on without it.
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK) {
            char* f = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
            fingerprint = text(f);
            ssh_string_free_char(f);
            ssh_clean_pubkey_hash(&hash);
        }
        const QString type = text(ssh_key_type_to_char(ssh_key_type(key)));
        ssh_key_free(key);
        const ssh_known_hosts_e known = ssh_session_is_known_server(m_session);
        // The single result that lets the connection go on; each of the others ends in a failure.
        if (known == SSH_KNOWN_HOSTS_OK)
            return {};
        char* entry = nullptr;
        QString line;
        // The line the user would put in the file, ready to paste. If libssh cannot make it, the
        // message ends without one.
        if (ssh_session_export_known_hosts_entry(m_session, &entry) == SSH_OK) {
            line = text(entry).trimmed();
            ssh_string_free_char(entry);
        }
        const QString file = QString::fromUtf8(m_settings.knownHostsFile);
        const QString shown = QStringLiteral("%1 key %2").arg(type, fingerprint);
        switch (known) {
        // OTHER means that the file knows this host by a key of another type. It is treated as a
        // changed key, since a server posing as this one could simply offer a different type.
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            return Failure{{},
                           QStringLiteral("the host key of %1 has changed, as it would for an "
                                          "impostor (it is now %2); if the server's key was "
                                          "changed on purpose, replace its line in \"%3\" with: %4")
                               .arg(m_target.host, shown, file, line)};
        // NOT_FOUND means that there is no known-hosts file yet; the advice is the same, to put
        // the line in it.
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            return Failure{{},
                           QStringLiteral("the host key of %1 is not in \"%2\" (%3); to trust "
                                          "it, add this line to that file: %4")
                               .arg(m_target.host, file, shown, line)};
        default:
            return connectFailure(
                QStringLiteral("cannot read the known-hosts file \"%1\"").arg(file));
        }
    }

    Status authenticate() {
        // The key file is judged as it is opened: the user's own, and for
        // the user's eyes alone.
        const Result<QByteArray> content =
            fs::readPrivateFile(m_settings.keyFile, kMostSecretFileBytes);
        const QString file = QString::fromUtf8(m_settings.keyFile);
        if (!content)
            return Failure{QStringLiteral("Cannot use the key file \"%1\"").arg(file),
                           content.failure().reason};
        // With a key file, the password of the credentials serves as its passphrase. If it is
        // empty, null is passed, and with no callback given either, an encrypted key fails here
        // instead of asking at a terminal.
        const QByteArray passphrase = m_credentials.password.toUtf8();
        ssh_key key = nullptr;
        if (ssh_pki_import_privkey_base64(content->constData(),
                                          passphrase.isEmpty() ? nullptr : passphrase.constData(),
                                          nullptr, nullptr, &key) != SSH_OK)
            return Failure{QStringLiteral("Cannot use the key file \"%1\"").arg(file),
                           QStringLiteral("it holds no private key this program can read, or its "
                                          "passphrase (\"password\" in the credentials file) is "
                                          "wrong")};
        // The null user name makes libssh use the one set as an option in connect().
        const int auth = ssh_userauth_publickey(m_session, nullptr, key);
        ssh_key_free(key);
        if (auth == SSH_AUTH_SUCCESS)
            return {};
        // An error means that the exchange itself broke down. Any other result is the server's
        // answer that this key is not enough, so the message names the key file and the user.
        if (auth == SSH_AUTH_ERROR)
            return connectFailure(RemoteTrouble::Authentication);
        return Failure{
            {},
            QStringLiteral("authentication failed (the server did not accept the key "
                           "in \"%1\" for the user \"%2\")")
                .arg(file, m_target.user.isEmpty() ? m_credentials.user : m_target.user)};
    }

    RemoteSettings m_settings;
    RemoteTarget m_target;
    Credentials m_credentials;
    TimeLimits m_limits;
    const std::atomic<bool>& m_cancel;
    ssh_session m_session{nullptr};
    // Null until connect() has gone all the way.
    sftp_session m_sftp{nullptr};
    bool m_connected{false};

    // Guards the socket number, the deadline, m_ending and m_cutLate, which the watch shares with
    // the calling thread.
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_ending{false};
    std::intptr_t m_socket{-1}; // -1 once cut: libssh may give the number to another
    bool m_cutLate{false};      // cut for a call past its time
    // Empty between calls, so a connection that lies idle is not cut for being late.
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::thread m_watch;
};

} // namespace

std::unique_ptr<Transfer> makeSshTransfer(const RemoteSettings& settings,
                                          const Credentials& credentials, const TimeLimits& limits,
                                          const std::atomic<bool>& cancel) {
    return std::make_unique<SshTransfer>(settings, credentials, limits, cancel);
}

} // namespace tq
