/*
 * Parses INI text into sections of lines, looks up and changes values by section and key, and
 * renders the lines again. Comments, unknown lines and the order are kept; blank lines and the
 * blanks around keys and values are not. The text is held as UTF-8, and parse() notes a byte order
 * mark or a legacy code page so that render() can write the same encoding back. Lookups ignore the
 * case of ASCII letters and take the first match.
 */
#include "settings/ini_file.h"
#include "core/numbers.h"
#include "platform/file_system.h"
#include "platform/legacy_code_page.h"

namespace tq {
namespace {

// Windows Notepad starts a UTF-8 file with it.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Without the cast, bytes from 0x80 up are negative where char is signed, and parts of UTF-8
// letters would be trimmed as blanks.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// The result points into `s`. The second loop stops at `b`, so a line of blanks gives an empty
// view.
QByteArrayView trimmed(QByteArrayView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// Independent of the locale, and bytes of UTF-8 letters pass unchanged: "Key" equals "KEY", but
// "ä" and "Ä" stay different.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsAsciiCaseless(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// CR LF, LF and a bare CR all end a line.
std::vector<QByteArrayView> splitLines(QByteArrayView content) {
    // The views point into `content`, which must outlive them. "a\r\nb\n" gives "a" and "b": the
    // LF after a CR is skipped, and a final line end adds no empty line.
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' || content[i] == '\n') {
            lines.push_back(content.sliced(start, i - start));
            if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < content.size())
        lines.push_back(content.sliced(start));
    return lines;
}

} // namespace

// Does not fail on odd input: a line that fits no pattern is kept as it is. A section that appears
// twice is stored twice, and lookups see the first.
IniDocument IniDocument::parse(QByteArrayView content) {
    IniDocument doc;
    doc.m_byteOrderMark = content.startsWith(kByteOrderMark);
    if (doc.m_byteOrderMark)
        content = content.sliced(sizeof kByteOrderMark - 1);
    // Held as UTF-8, as every path and text the program passes on is.
    std::optional<QByteArray> converted;
    // A mark settles that the text is UTF-8. Without one, only bytes that are not valid UTF-8 are
    // tried as the legacy code page; if that gives nothing, they are kept as read.
    if (!doc.m_byteOrderMark && !content.isValidUtf8())
        converted = legacy_code_page::toUtf8(content);
    if (converted) {
        // From here on the lines are views into `converted`, which is why it is declared outside
        // the condition.
        content = *converted;
        doc.m_legacyCodePage = true;
    }
    for (QByteArrayView raw : splitLines(content)) {
        const QByteArrayView line = trimmed(raw);
        if (line.isEmpty())
            continue;
        // Blanks inside the brackets belong to the name: "[ Remote ]" is not found as "Remote".
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            doc.m_sections.push_back({line.sliced(1, line.size() - 2).toByteArray(), {}});
            continue;
        }
        if (doc.m_sections.empty()) {
            // Comments and anything else before the first section are kept as they are.
            doc.m_leading.push_back(line.toByteArray());
            continue;
        }
        auto& lines = doc.m_sections.back().lines;
        // The first '=' divides, so "Title = a=b" has the key "Title" and the value "a=b". A line
        // that starts with ';' stays a comment even with a '=' in it.
        const qsizetype eq = line.indexOf('=');
        if (line.front() == ';')
            lines.push_back({Line::Comment, line.toByteArray(), {}, {}});
        else if (eq >= 0)
            lines.push_back({Line::Entry,
                             {},
                             trimmed(line.first(eq)).toByteArray(),
                             trimmed(line.sliced(eq + 1)).toByteArray()});
        else
            lines.push_back({Line::Other, line.toByteArray(), {}, {}});
    }
    return doc;
}

QByteArrayList IniDocument::render() const {
    QByteArrayList out;
    for (const QByteArray& line : m_leading)
        out << line;
    // One blank line goes between sections, since parse() dropped those of the file.
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (i > 0)
            out << QByteArray();
        out << "[" + m_sections[i].name + "]";
        for (const Line& line : m_sections[i].lines)
            out << (line.kind == Line::Entry ? line.key + "=" + line.value : line.text);
    }
    bool byteOrderMark = m_byteOrderMark;
    if (m_legacyCodePage) {
        // All lines or none: a single one that does not convert makes the whole file UTF-8, so two
        // encodings are not mixed in it.
        QByteArrayList legacy;
        for (const QByteArray& line : out) {
            const auto back = legacy_code_page::fromUtf8(line);
            if (!back)
                break;
            legacy << *back;
        }
        if (legacy.size() == out.size())
            return legacy;
        byteOrderMark = true; // a text the code page cannot hold: UTF-8, marked as such
    }
    if (byteOrderMark && !out.isEmpty())
        out.front().prepend(kByteOrderMark);
    return out;
}

// The result points into m_sections, so do not hold it while sections are added.
const IniDocument::Section* IniDocument::findSection(QByteArrayView name) const {
    for (const Section& s : m_sections)
        if (equalsAsciiCaseless(s.name, name))
            return &s;
    return nullptr;
}

const IniDocument::Line* IniDocument::findEntry(const Section& section, QByteArrayView key) {
    for (const Line& line : section.lines)
        if (line.kind == Line::Entry && equalsAsciiCaseless(line.key, key))
            return &line;
    return nullptr;
}

bool IniDocument::contains(QByteArrayView section, QByteArrayView key) const {
    const Section* s = findSection(section);
    return s && findEntry(*s, key);
}

// The default stands in for a missing entry only: a key with nothing after its '=' gives an empty
// text.
QByteArray IniDocument::readText(QByteArrayView section, QByteArrayView key,
                                 const QByteArray& defaultValue) const {
    const Section* s = findSection(section);
    const Line* line = s ? findEntry(*s, key) : nullptr;
    if (!line)
        return defaultValue;
    const QByteArray& v = line->value;
    // One pair of equal quotes is taken off, which keeps blanks at the ends of a value. A lone
    // quote or an unequal pair stays.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.sliced(1, v.size() - 2);
    return v;
}

std::int32_t IniDocument::readInteger(QByteArrayView section, QByteArrayView key,
                                      std::int32_t defaultValue) const {
    // The value as stored: a number in quotes does not convert.
    const Section* s = findSection(section);
    const Line* line = s ? findEntry(*s, key) : nullptr;
    // A missing entry and a value that does not convert both give the default.
    return line ? parseInt32(line->value).value_or(defaultValue) : defaultValue;
}

// A missing section or entry is added at the end. The casts are sound because this method is not
// const, so neither is what the lookups point to.
void IniDocument::writeText(QByteArrayView section, QByteArrayView key, const QByteArray& value) {
    auto* s = const_cast<Section*>(findSection(section));
    if (!s) {
        m_sections.push_back({section.toByteArray(), {}});
        s = &m_sections.back();
    }
    if (auto* line = const_cast<Line*>(findEntry(*s, key)))
        line->value = value; // the key keeps its letter case
    else
        s->lines.push_back({Line::Entry, {}, key.toByteArray(), value});
}

void IniDocument::writeInteger(QByteArrayView section, QByteArrayView key, std::int32_t value) {
    writeText(section, key, QByteArray::number(value));
}

// A path where nothing exists gives an empty document and is no error. std::nullopt means that
// something is there but could not be read; `reason` may be null.
std::optional<IniDocument> loadIniFile(const QByteArray& path, QString* reason) {
    if (!fs::fileExists(path) && !fs::folderExists(path))
        return IniDocument{};
    const auto content = fs::readWholeFile(path);
    if (!content) {
        if (reason)
            *reason = content.failure().reason;
        return std::nullopt;
    }
    return IniDocument::parse(*content);
}

} // namespace tq
