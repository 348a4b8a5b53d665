#pragma once
// The settings file's INI syntax: parsing, look-up and the rewritten form.
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tq {

class IniDocument {
  public:
    // A UTF-8 byte-order mark at the start is not part of the first line.
    // Content that is not UTF-8 is read in the system's legacy code page
    // where there is one (Windows' ANSI code page, as older Notepad saves).
    static IniDocument parse(QByteArrayView content);
    // Lines of the rewritten file, without line ends, in the file's own
    // encoding; the byte-order mark, if the file had one, in front of the
    // first.
    QByteArrayList render() const;

    // Nothing but blank lines (and a byte-order mark) was parsed.
    bool isEmpty() const { return m_leading.empty() && m_sections.empty(); }
    bool contains(QByteArrayView section, QByteArrayView key) const;
    QByteArray readText(QByteArrayView section, QByteArrayView key,
                        const QByteArray& defaultValue) const;
    std::int32_t readInteger(QByteArrayView section, QByteArrayView key,
                             std::int32_t defaultValue) const;
    void writeText(QByteArrayView section, QByteArrayView key, const QByteArray& value);
    void writeInteger(QByteArrayView section, QByteArrayView key, std::int32_t value);

  private:
    struct Line {
        enum Kind { Comment, Entry, Other } kind;
        QByteArray text;  // comments and other lines, trimmed
        QByteArray key;   // entries
        QByteArray value; // entries, as stored (quotes kept)
    };
    struct Section {
        QByteArray name;
        std::vector<Line> lines;
    };
    const Section* findSection(QByteArrayView name) const;
    static const Line* findEntry(const Section& section, QByteArrayView key);

    bool m_byteOrderMark{false};       // kept when the file is written back
    bool m_legacyCodePage{false};      // so is the code page
    std::vector<QByteArray> m_leading; // lines before the first section
    std::vector<Section> m_sections;
};

// Loads the file; a missing file gives an empty document. std::nullopt with
// `reason` when it exists but cannot be read.
std::optional<IniDocument> loadIniFile(const QByteArray& path, QString* reason);

} // namespace tq
