/*
 * Makes and recognises the names of temporary files: a dot, the final name, a tag and six random
 * characters. Recognition checks the same parts from the end backwards, so leftovers can be told
 * by name alone. The remote forms are the same names without the leading dot, and rest on the
 * local functions.
 */
#include "platform/temporary_name.h"

#include <QRandomGenerator>

#include <type_traits>

namespace tq::fs {
namespace {

constexpr std::string_view kTag = ".tq-";
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// Room for the rest within the longest name a file system takes.
constexpr std::size_t kLongestBase = 200;

template <class Char> bool inAlphabet(Char c) {
    // The range check comes before the narrowing cast: a wide 0x161 would otherwise be cut to 0x61
    // and pass as "a".
    return std::make_unsigned_t<Char>(c) < 0x80 &&
           kAlphabet.find(char(c)) != std::string_view::npos;
}

} // namespace

template <class Char> std::basic_string<Char> temporaryNameFor(std::basic_string_view<Char> name) {
    std::basic_string<Char> made(1, Char('.'));
    // substr() takes what there is, so shorter names stay whole; the longest result is 1 + 200 + 4
    // + 6 = 211 characters.
    made.append(name.substr(0, kLongestBase));
    for (const char c : kTag)
        made += Char(c);
    for (std::size_t i = 0; i < kRandomLength; ++i)
        made += Char(kAlphabet[QRandomGenerator::global()->bounded(int(kAlphabet.size()))]);
    return made;
}

template <class Char> bool isLeftoverTemporaryName(std::basic_string_view<Char> name) {
    const std::size_t tail = kTag.size() + kRandomLength;
    // The tail is 10 characters, so 11 with the dot is the least; this also keeps the subtractions
    // below from wrapping.
    if (name.size() < 1 + tail || name.front() != Char('.'))
        return false;
    const auto tag = name.substr(name.size() - tail, kTag.size());
    for (std::size_t i = 0; i < kTag.size(); ++i)
        if (tag[i] != Char(kTag[i]))
            return false;
    for (const Char c : name.substr(name.size() - kRandomLength))
        if (!inAlphabet(c))
            return false;
    return true;
}

std::string remoteTemporaryNameFor(std::string_view name) {
    return temporaryNameFor(name).substr(1);
}

bool isRemoteLeftoverName(std::string_view name) {
    // A dotted name is the local form, not a remote one.
    if (name.empty() || name.front() == '.')
        return false;
    // Appended, not concatenated: GCC's -Wrestrict misreads "." + name.
    std::string local(1, '.');
    local.append(name);
    return isLeftoverTemporaryName(std::string_view(local));
}

bool isRemoteLeftoverOf(std::string_view name, std::string_view published) {
    // Cut as temporaryNameFor() cuts it, or long names would never match. For "a.jpg" the size
    // must be 5 + 4 + 6 = 15.
    const std::string_view base = published.substr(0, kLongestBase);
    return name.size() == base.size() + kTag.size() + kRandomLength &&
           name.substr(0, base.size()) == base && isRemoteLeftoverName(name);
}

// The template bodies are in this file, so other files can link only to the character types
// instantiated here.
template std::string temporaryNameFor(std::string_view);
template std::wstring temporaryNameFor(std::wstring_view);
template bool isLeftoverTemporaryName(std::string_view);
template bool isLeftoverTemporaryName(std::wstring_view);

} // namespace tq::fs
