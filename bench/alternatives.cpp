/*
 * Does the program's update in two other ways for comparison. directUpdate makes the system calls
 * itself and writes a page composed beforehand; shellUpdate hands the job to a bash script. Both
 * move older pictures to Older, copy the newest one beside the page and write the page.
 */
#include "alternatives.h"
#include "platform/wildcard.h"

#include <QFile>
#include <QProcess>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

// The null offsets make each call continue at the descriptors' own positions, up to 1 GiB at a
// time; a return of 0 means the end of the input.
bool copyFd(int in, int out) {
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
    }
}

// Both files are opened before either result is checked, so each descriptor is closed only if its
// own open succeeded.
bool copyAt(int fromDir, const char* from, int toDir, const char* to) {
    const int in = ::openat(fromDir, from, O_RDONLY | O_CLOEXEC);
    const int out = ::openat(toDir, to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool ok = in >= 0 && out >= 0 && copyFd(in, out);
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

} // namespace

void directUpdate(const Workspace& w, int streams, Sweep sweep, const QByteArrayList& page) {
    const int scratch = ::open((w.web + "Images").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int s = 0; s < streams; ++s) {
        const int dfd = ::open(w.stream(s).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int older = ::openat(dfd, "Older", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // closedir also closes the descriptor under it, so it gets a duplicate and dfd stays
        // usable below.
        DIR* dir = ::fdopendir(::dup(dfd));
        std::vector<std::pair<std::string, time_t>> entries;
        while (const dirent* de = ::readdir(dir)) {
            struct stat st {};
            if (tq::wildcardMatch("*.jpg", de->d_name) && ::fstatat(dfd, de->d_name, &st, 0) == 0)
                entries.emplace_back(de->d_name, st.st_mtim.tv_sec);
        }
        ::closedir(dir);
        std::size_t newest = 0;
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].second > entries[newest].second)
                newest = i;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Times are compared in whole seconds, and pictures that share the newest second all
            // stay. With times 5, 9, 9 only the first is moved, and the first 9 listed is the one
            // copied.
            if (entries[i].second >= entries[newest].second)
                continue;
            const char* name = entries[i].first.c_str();
            // In the copying variant a picture is deleted only after its copy succeeded.
            if (sweep == Sweep::Rename)
                ::renameat(dfd, name, older, name);
            else if (copyAt(dfd, name, older, name))
                ::unlinkat(dfd, name, 0);
        }
        if (!entries.empty()) {
            // Stream 8 becomes TmpImg09.jpg and stream 9 TmpImg10.jpg.
            const std::string target =
                "TmpImg" + std::string(s < 9 ? "0" : "") + std::to_string(s + 1) + ".jpg";
            copyAt(dfd, entries[newest].first.c_str(), scratch, target.c_str());
        }
        ::close(older);
        ::close(dfd);
    }
    ::close(scratch);
    QByteArray text;
    for (const QByteArray& line : page)
        text += line + "\r\n";
    const int fd = ::open(w.page().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    (void)!::write(fd, text.constData(), size_t(text.size()));
    ::close(fd);
}

bool shellUpdate(const Workspace& w, int streams, const QByteArray& scriptPath) {
    // The script is written only once per path; later calls run the existing file.
    if (!QFile::exists(QString::fromUtf8(scriptPath))) {
        QFile script(QString::fromUtf8(scriptPath));
        script.open(QIODevice::WriteOnly);
        script.write(R"SH(set -e
streams=$1; web=$2; count=$3
for i in $(seq 1 "$count"); do
  d="$streams/cam$(printf %02d "$i")"
  newest=$(find "$d" -maxdepth 1 -iname '*.jpg' -printf '%T@ %f\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
  [ -n "$newest" ] || continue
  find "$d" -maxdepth 1 -iname '*.jpg' ! -name "$newest" -exec mv -f -t "$d/Older/" {} +
  cp "$d/$newest" "$web/Images/TmpImg$(printf %02d "$i").jpg"
done
{ echo "<html>"; echo "<head>"; echo "</head>"; echo "<body>"
  for i in $(seq 1 "$count"); do echo "<img src=\"Images/TmpImg$(printf %02d "$i").jpg\">"; done
  echo "</body>"; echo "</html>"; } > "$web/index.htm"
)SH");
    }
    // The three arguments arrive in the script as streams, web and count; only exit status 0
    // counts as success.
    return QProcess::execute(QStringLiteral("bash"),
                             {QString::fromUtf8(scriptPath), QString::fromUtf8(w.streams),
                              QString::fromUtf8(w.web), QString::number(streams)}) == 0;
}

} // namespace bench
