#pragma once
// The names of the temporary files a replacement builds beside its target:
// ".<name>.tq-" and six letters or digits, so that the ones a crash left
// behind can be told from anything else. In the system's own characters
// (bytes on POSIX systems, UTF-16 on Windows).
#include <string>
#include <string_view>

namespace tq::fs {

// A new random name for a temporary file beside `name`.
template <class Char> std::basic_string<Char> temporaryNameFor(std::basic_string_view<Char> name);

// Whether `name` is one temporaryNameFor makes.
template <class Char> bool isLeftoverTemporaryName(std::basic_string_view<Char> name);

// The same on a remote host, in UTF-8 and without the leading dot: servers
// leave dot files out of their listings, so such leftovers could not be found.
std::string remoteTemporaryNameFor(std::string_view name);
bool isRemoteLeftoverName(std::string_view name);
// Whether `name` is one remoteTemporaryNameFor makes for `published`.
bool isRemoteLeftoverOf(std::string_view name, std::string_view published);

} // namespace tq::fs
