#include "publish/curl_transfer.h"
#include "publish/remote_access.h"
#include "publish/remote_failure.h"
#include "publish/trust_file.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <optional>

namespace tq {
namespace {

// Slower than this for the stall time is a remote that stopped answering.
constexpr long kSlowestBytesPerSecond = 100;

// libcurl wants its global set-up done before the first handle. The static in CurlTransfer's
// constructor runs this once, even when two threads get there together.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl copies each string, so the lines may be temporaries. No lines give a null list.
Slist slistOf(const QByteArrayList& lines) {
    curl_slist* l = nullptr;
    for (const QByteArray& line : lines)
        l = curl_slist_append(l, line.constData());
    return Slist(l);
}

// Each part is encoded alone so that the slashes stay separators: "a b/c#d" becomes "a%20b/c%23d".
// A trailing "/" survives, as the empty last part is joined back.
QByteArray encodedPath(const QString& path) {
    QByteArrayList parts;
    for (const QString& part : path.split(u'/'))
        parts << QUrl::toPercentEncoding(part);
    return parts.join('/');
}

// What a failure means to the user, beside curl's own words.
RemoteTrouble troubleOf(CURLcode code, long response, bool http) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return RemoteTrouble::ConnectionRefused;
    case CURLE_COULDNT_RESOLVE_HOST:
        return RemoteTrouble::HostNotFound;
    case CURLE_LOGIN_DENIED:
        return RemoteTrouble::Authentication;
    case CURLE_PEER_FAILED_VERIFICATION:
        return RemoteTrouble::Certificate;
    case CURLE_USE_SSL_FAILED:
        return RemoteTrouble::NoTls;
    case CURLE_REMOTE_DISK_FULL:
        return RemoteTrouble::DiskFull;
    case CURLE_REMOTE_ACCESS_DENIED:
        return RemoteTrouble::NoPermission;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return RemoteTrouble::ConnectionLost;
    case CURLE_OPERATION_TIMEDOUT:
        return RemoteTrouble::Silent;
    case CURLE_ABORTED_BY_CALLBACK:
        return RemoteTrouble::Stopped;
    case CURLE_WRITE_ERROR:
        return RemoteTrouble::AnswerTooLong;
    default:
        break;
    }
    if (http) {
        switch (response) {
        case 401:
            return RemoteTrouble::Authentication;
        case 403:
            return RemoteTrouble::NoPermission;
        case 409:
            return RemoteTrouble::FolderMissing;
        case 413:
            return RemoteTrouble::TooLarge;
        case 507:
            return RemoteTrouble::DiskFull;
        default:
            return RemoteTrouble::Other;
        }
    }
    switch (response) {
    case 452:
    case 552:
        return RemoteTrouble::DiskFull;
    case 530:
        return RemoteTrouble::Authentication;
    case 550:
    case 553:
        return RemoteTrouble::NoPermission;
    default:
        return RemoteTrouble::Other;
    }
}

// An S3 error's <Code> and <Message>; empty where the answer is none.
struct S3Error {
    QString code;
    QString message;
};
S3Error s3ErrorIn(const QByteArray& answer) {
    S3Error e;
    QXmlStreamReader xml(answer);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Code"))
            e.code = xml.readElementText().left(100);
        else if (xml.isStartElement() && xml.name() == QLatin1String("Message"))
            e.message = xml.readElementText().left(300);
    }
    return e;
}

// What S3's own code says, where it says more than the status does.
std::optional<RemoteTrouble> troubleOfS3(const QString& code) {
    if (code == QLatin1String("QuotaExceeded"))
        return RemoteTrouble::QuotaUsedUp;
    if (code == QLatin1String("EntityTooLarge"))
        return RemoteTrouble::TooLarge;
    if (code == QLatin1String("AccessDenied") || code == QLatin1String("AllAccessDisabled"))
        return RemoteTrouble::NoPermission;
    if (code == QLatin1String("NoSuchBucket"))
        return RemoteTrouble::NoSuchFile;
    return std::nullopt;
}

class CurlTransfer final : public Transfer {
  public:
    CurlTransfer(const RemoteSettings& settings, const Credentials& credentials,
                 const TimeLimits& limits, const std::atomic<bool>& cancel)
        : m_settings(settings), m_target(*settings.target), m_credentials(credentials),
          m_limits(limits), m_cancel(cancel) {
        static CurlGlobal global;
        m_curl = curl_easy_init();
        // Read as each connection is made, so that a corrected file is taken.
        if (Result<QByteArray> ca = readCaFile(m_settings.caFile))
            m_ca = std::move(ca).value();
        else
            m_caRefused = onOneLine(ca.failure());
        const bool http = m_target.kind == RemoteKind::WebDav || m_target.kind == RemoteKind::S3;
        m_http = http;
        QUrl base;
        if (m_target.kind == RemoteKind::S3) {
            // Path-style: the endpoint, the bucket, the prefix.
            base = QUrl(m_settings.s3Endpoint.isEmpty()
                            ? QStringLiteral("https://s3.%1.amazonaws.com").arg(m_settings.s3Region)
                            : m_settings.s3Endpoint);
            m_base = base.toString(QUrl::RemovePath | QUrl::StripTrailingSlash).toUtf8() + '/' +
                     QUrl::toPercentEncoding(m_target.bucket) + '/' + encodedPath(m_target.folder);
        } else {
            base.setScheme(http ? (m_target.tls ? "https" : "http") : "ftp");
            base.setHost(m_target.host);
            if (m_target.port != 0)
                base.setPort(m_target.port);
            m_base = base.toString().toUtf8() + encodedPath(m_target.folder);
        }
    }
    ~CurlTransfer() override { curl_easy_cleanup(m_curl); }

    // An S3 object appears under its name only once its upload is complete. Publisher therefore
    // puts it straight under the final name and does not call renameOver, which has no S3 request.
    bool putIsAtomic() const override { return m_target.kind == RemoteKind::S3; }

    Result<QStringList> list(const QString& folder) override {
        QByteArray body;
        const QByteArray url = m_base + encodedPath(folder) + (folder.isEmpty() ? "" : "/");
        if (m_target.kind == RemoteKind::S3) {
            const QByteArray prefix =
                QUrl::toPercentEncoding(m_target.folder + folder + (folder.isEmpty() ? "" : "/"));
            const QByteArray bucket =
                m_base.left(m_base.size() - encodedPath(m_target.folder).size());
            if (auto s = perform(bucket + "?list-type=2&prefix=" + prefix, {}, &body, {}); !s)
                return s.failure();
            return namesInS3Listing(body, m_target.folder + folder + (folder.isEmpty() ? "" : "/"));
        }
        if (m_http) {
            const Status s = perform(url, "PROPFIND", &body, {"Depth: 1"}, nullptr, {}, {404});
            if (!s)
                return s.failure();
            if (m_response == 404) {
                m_missing << folder;
                return QStringList{};
            }
            return namesInPropfind(body);
        }
        const Status s = perform(url, {}, &body, {}, nullptr,
                                 [](CURL* c) { curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L); });
        if (!s) {
            // A folder not made yet: nothing in it.
            if (m_code == CURLE_REMOTE_ACCESS_DENIED && m_response == 550)
                return QStringList{};
            return s.failure();
        }
        QStringList names;
        for (const QByteArray& line : body.split('\n')) {
            const QByteArray name = line.trimmed();
            if (!name.isEmpty())
                names << QString::fromUtf8(name);
        }
        return names;
    }

    Status put(const QString& path, const QByteArray& bytes) override {
        const QByteArray url = m_base + encodedPath(path);
        if (m_http && m_target.kind == RemoteKind::WebDav) {
            // Made before the upload: a server that refuses it answers
            // before the body is through, which over HTTP/2 ends the stream
            // with no answer to read.
            if (const QString folder = path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
                m_missing.contains(folder)) {
                if (Status made = makeFolders(path); !made)
                    return made;
                m_missing.removeAll(folder);
            }
            Status s = upload(url, bytes);
            if (!s && m_response == 409) { // a folder on the way is missing
                if (Status made = makeFolders(path); !made)
                    return made;
                s = upload(url, bytes);
            }
            return s;
        }
        return upload(url, bytes);
    }

    Status renameOver(const QString& from, const QString& to) override {
        if (m_target.kind == RemoteKind::WebDav) {
            // WebDAV wants the full URL of the new name here, not just a path.
            const QByteArray destination = "Destination: " + m_base + encodedPath(to);
            return perform(m_base + encodedPath(from), "MOVE", nullptr,
                           {destination, "Overwrite: T"});
        }
        // RNFR and RNTO after the folder is entered, by plain names.
        const qsizetype slash = from.lastIndexOf(u'/');
        // Only the folder of `from` is entered, so both names must lie in the same one. For
        // "img/a.tmp" that is "img/", and the command names "a.tmp", unencoded because it is no
        // URL.
        const QString folder = from.left(slash + 1);
        Slist commands = slistOf({"RNFR " + from.mid(slash + 1).toUtf8(),
                                  "RNTO " + to.mid(to.lastIndexOf(u'/') + 1).toUtf8()});
        return perform(m_base + encodedPath(folder), {}, nullptr, {}, nullptr, [&](CURL* c) {
            // No listing is fetched; the request exists only for its commands. curl keeps a
            // pointer to the list, so it must live until perform returns.
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(c, CURLOPT_POSTQUOTE, commands.get());
        });
    }

    Status remove(const QString& path) override {
        // 404 passes as success: the file is gone already, which is what was asked.
        if (m_http)
            return perform(m_base + encodedPath(path), "DELETE", nullptr, {}, nullptr, {}, {404});
        const qsizetype slash = path.lastIndexOf(u'/');
        Slist commands = slistOf({"DELE " + path.mid(slash + 1).toUtf8()});
        return perform(m_base + encodedPath(path.left(slash + 1)), {}, nullptr, {}, nullptr,
                       [&](CURL* c) {
                           curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
                           curl_easy_setopt(c, CURLOPT_POSTQUOTE, commands.get());
                       });
    }

  private:
    using Extra = std::function<void(CURL*)>;

    // Both ways offered, curl sends each request bare first to learn the
    // server's: a round trip lost every time. Once the server has named its
    // way, only that one is offered, and Basic then goes with the request.
    void keepAuthAsked(CURL* c, const QByteArray& user) {
        if (m_target.kind != RemoteKind::WebDav || user.isEmpty() || m_auth != kBothWays)
            return;
        long asked = 0;
        curl_easy_getinfo(c, CURLINFO_HTTPAUTH_AVAIL, &asked);
        if (asked & long(CURLAUTH_DIGEST))
            m_auth = long(CURLAUTH_DIGEST);
        else if (asked & long(CURLAUTH_BASIC))
            m_auth = long(CURLAUTH_BASIC);
    }

    // Each folder missing on the way to `path`, the target's own among
    // them. A server makes no parent with a folder (409): the deepest that
    // can be made is found from below, so that no folder above the first
    // missing one is asked for, then the rest made downwards.
    Status makeFolders(const QString& path) {
        const QByteArray root = m_base.left(m_base.size() - encodedPath(m_target.folder).size());
        const QStringList parts = (m_target.folder + path).split(u'/', Qt::SkipEmptyParts);
        QByteArrayList levels;
        QString folder = QStringLiteral("/");
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            levels << root + encodedPath(folder += parts[i] + u'/');
        const auto make = [&](const QByteArray& url) {
            // 405: there already.
            return perform(url, "MKCOL", nullptr, {}, nullptr, {}, {405});
        };
        qsizetype at = levels.size() - 1;
        for (; at >= 0; --at) {
            const Status made = make(levels[at]);
            if (made)
                break;
            if (m_response != 409 || at == 0)
                return made;
        }
        for (++at; at < levels.size(); ++at)
            if (Status made = make(levels[at]); !made)
                return made;
        return {};
    }

    // Over FTP curl makes missing folders itself. WebDAV relies on makeFolders, called from put,
    // and S3 keys need none.
    Status upload(const QByteArray& url, const QByteArray& bytes) {
        return perform(url, {}, nullptr, {}, &bytes, [&](CURL* c) {
            if (!m_http)
                curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
        });
    }

    // A server's answer is kept only up to this: one that never ends does
    // not fill the memory.
    static constexpr qsizetype kLongestAnswer = 16 * 1024 * 1024;
    static size_t collect(char* data, size_t size, size_t n, void* into) {
        auto* body = static_cast<QByteArray*>(into);
        if (body->size() + qsizetype(size * n) > kLongestAnswer)
            return 0; // curl ends the transfer
        body->append(data, qsizetype(size * n));
        return size * n;
    }
    struct Source {
        const QByteArray* bytes;
        qsizetype at{0};
    };
    static size_t supply(char* into, size_t size, size_t n, void* from) {
        auto* s = static_cast<Source*>(from);
        const qsizetype take = std::min<qsizetype>(qsizetype(size * n), s->bytes->size() - s->at);
        std::memcpy(into, s->bytes->constData() + s->at, size_t(take));
        s->at += take;
        return size_t(take);
    }
    // Asked for when a server refuses a body already begun (an HTTP/2 401,
    // or one after "100 Continue"): the body is sent again from the start.
    static int seek(void* from, curl_off_t offset, int origin) {
        auto* s = static_cast<Source*>(from);
        if (origin != SEEK_SET || offset < 0 || offset > s->bytes->size())
            return CURL_SEEKFUNC_CANTSEEK;
        s->at = qsizetype(offset);
        return CURL_SEEKFUNC_OK;
    }
    static int progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
    }

    // One request. A response of 300 or more fails, but for `allowed`.
    Status perform(const QByteArray& url, const QByteArray& method, QByteArray* body,
                   const QByteArrayList& headers, const QByteArray* upload = nullptr,
                   const Extra& extra = {}, std::initializer_list<long> allowed = {}) {
        if (m_caRefused)
            return *m_caRefused;
        CURL* c = m_curl;
        curl_easy_reset(c);
        char error[CURL_ERROR_SIZE] = {};
        QByteArray sink;
        Source source{upload};
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR,
                         m_http ? (m_target.tls ? "https" : "http") : "ftp");
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_limits.connect.count()));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kSlowestBytesPerSecond);
        // In whole seconds, the least curl takes.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         long(std::max<std::chrono::milliseconds::rep>(
                             (m_limits.stalled.count() + 999) / 1000, 1)));
        // A server that trickles is given up on too, at a time the size sets.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         long(m_limits.longestFor(upload ? upload->size() : 0).count()));
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &m_cancel);
        // Certificates are always verified; a CA file adds to the system's
        // (with Schannel it takes their place).
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_settings.caFile.isEmpty()) {
            curl_blob ca{const_cast<char*>(m_ca.constData()), size_t(m_ca.size()), CURL_BLOB_COPY};
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
        }
        if (m_target.kind == RemoteKind::Ftps) {
            curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            // Over TLS 1.3 the server sends session tickets on each data
            // connection, which an upload never reads; closing it with them
            // unread resets it, and the server loses the upload's end (seen
            // with vsftpd: one upload in three cut short, none over 1.2).
            curl_easy_setopt(c, CURLOPT_SSLVERSION,
                             long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        }
        const QByteArray user = (m_target.kind == RemoteKind::S3 ? m_credentials.accessKey
                                 : m_target.user.isEmpty()       ? m_credentials.user
                                                                 : m_target.user)
                                    .toUtf8();
        const QByteArray password =
            (m_target.kind == RemoteKind::S3 ? m_credentials.secretKey : m_credentials.password)
                .toUtf8();
        if (!user.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
        }
        const QByteArray sigv4 = "aws:amz:" + m_settings.s3Region.toUtf8() + ":s3";
        if (m_target.kind == RemoteKind::S3)
            curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.constData());
        else if (m_http)
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, m_auth);
        if (!method.isEmpty())
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        QByteArrayList allHeaders = headers;
        // S3 wants the body's digest among what is signed (curl 7.88 sends
        // none of its own); the server then checks the body against it.
        if (m_target.kind == RemoteKind::S3)
            allHeaders << "x-amz-content-sha256: " +
                              QCryptographicHash::hash(upload ? *upload : QByteArray(),
                                                       QCryptographicHash::Sha256)
                                  .toHex();
        Slist headerList = slistOf(allHeaders);
        if (headerList)
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlTransfer::collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, body ? body : &sink);
        if (upload) {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, &CurlTransfer::supply);
            curl_easy_setopt(c, CURLOPT_READDATA, &source);
            curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &CurlTransfer::seek);
            curl_easy_setopt(c, CURLOPT_SEEKDATA, &source);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload->size()));
        }
        if (extra)
            extra(c);
        m_code = curl_easy_perform(c);
        m_response = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &m_response);
        keepAuthAsked(c, user);
        // Redirects are not followed: a 3xx did not do what was asked.
        const bool httpFailed =
            m_http && m_code == CURLE_OK && m_response >= 300 &&
            std::find(allowed.begin(), allowed.end(), m_response) == allowed.end();
        if (m_code == CURLE_OK && !httpFailed)
            return {};
        RemoteFailure f{troubleOf(m_code, m_response, m_http),
                        httpFailed ? QStringLiteral("the server answered %1").arg(m_response)
                        : error[0] ? QString::fromUtf8(error).trimmed()
                                   : QString::fromUtf8(curl_easy_strerror(m_code))};
        // S3 says 403 both for a wrong key and for a refusal, and names a
        // quota used up no other way; its answer tells.
        const QByteArray& answer = body ? *body : sink;
        if (m_target.kind == RemoteKind::S3 && httpFailed) {
            const S3Error e = s3ErrorIn(answer);
            if (e.code == QLatin1String("SignatureDoesNotMatch") ||
                e.code == QLatin1String("InvalidAccessKeyId")) {
                f = {RemoteTrouble::Authentication,
                     QStringLiteral("the access key or secret key is wrong")};
            } else if (const std::optional<RemoteTrouble> t = troubleOfS3(e.code)) {
                f.kind = *t;
                f.words += QStringLiteral(": ") + e.code +
                           (e.message.isEmpty() ? QString() : QStringLiteral(", ") + e.message);
            }
        }
        // Never the password, whatever a server echoes.
        if (!password.isEmpty())
            f.words.replace(QString::fromUtf8(password), QStringLiteral("…"));
        return remoteFailure(f, int(m_code));
    }

    // The names directly inside the folder a PROPFIND of depth 1 answered for.
    QStringList namesInPropfind(const QByteArray& body) const {
        // The match is on the local name, so the server's choice of XML prefix does not matter.
        QStringList hrefs;
        QXmlStreamReader xml(body);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("href"))
                hrefs << QUrl::fromPercentEncoding(xml.readElementText().toUtf8());
        }
        QStringList names;
        for (QString href : hrefs) {
            // Folders are told by their closing "/" and left out, the one asked about among them.
            // "/web/" is dropped, while "/web/a%20b.jpg" gives "a b.jpg".
            const bool folder = href.endsWith(u'/');
            if (folder)
                href.chop(1);
            const QString name = href.mid(href.lastIndexOf(u'/') + 1);
            if (!folder && !name.isEmpty())
                names << name;
        }
        return names;
    }

    static QStringList namesInS3Listing(const QByteArray& body, const QString& prefix) {
        QStringList names;
        QXmlStreamReader xml(body);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Key")) {
                const QString key = xml.readElementText();
                // S3 lists everything below the prefix, however deep. With prefix "web/",
                // "web/a.jpg" gives "a.jpg" and "web/img/b.jpg" is skipped.
                if (key.startsWith(prefix) && !key.mid(prefix.size()).contains(u'/'))
                    names << key.mid(prefix.size());
            }
        }
        return names;
    }

    RemoteSettings m_settings;
    RemoteTarget m_target;
    Credentials m_credentials;
    TimeLimits m_limits;
    const std::atomic<bool>& m_cancel;
    CURL* m_curl{nullptr};
    bool m_http{false};
    QByteArray m_ca;                    // the CA file's bytes
    std::optional<Failure> m_caRefused; // why they cannot be used
    QByteArray m_base;                  // ends with "/"
    CURLcode m_code{CURLE_OK};
    long m_response{0};
    QStringList m_missing; // folders a listing found missing, not made yet
    static constexpr long kBothWays = long(CURLAUTH_BASIC | CURLAUTH_DIGEST);
    long m_auth{kBothWays};
};

} // namespace

std::unique_ptr<Transfer> makeCurlTransfer(const RemoteSettings& settings,
                                           const Credentials& credentials, const TimeLimits& limits,
                                           const std::atomic<bool>& cancel) {
    return std::make_unique<CurlTransfer>(settings, credentials, limits, cancel);
}

} // namespace tq
