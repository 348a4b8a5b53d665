#pragma once
// A picture opened to be moved: reading it shares everything, never
// through a link.
#include "platform/result.h"
#include "platform/windows/share_modes.h"
#include "platform/windows/unique_handle.h"

#include <string>

namespace tq::fs::windows {

struct OpenSource {
    UniqueHandle file;
    FileState state;
};

Status openSource(const std::wstring& path, OpenSource& src, DWORD access = GENERIC_READ);

} // namespace tq::fs::windows
