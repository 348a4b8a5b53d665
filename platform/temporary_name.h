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

} // namespace tq::fs
