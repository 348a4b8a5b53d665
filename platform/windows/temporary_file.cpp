/*
 * Creates temporary files beside their final names, deletes them when discarded, and clears a
 * folder of ones left behind.
 */
#include "platform/windows/temporary_file.h"
#include "platform/file_system.h"
#include "platform/temporary_name.h"
#include "platform/windows/folder_entries.h"
#include "platform/windows/wide_path.h"

#include <string_view>
#include <vector>

namespace tq::fs::windows {

bool TempFile::create(const std::wstring& folder, const std::wstring& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring candidate = folder + temporaryNameFor(std::wstring_view(name));
        // Read too: a copied picture is checked before it counts.
        m_file.reset(::CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                   FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
        // CREATE_NEW fails on an existing name, so no other file is opened or overwritten. Only
        // that clash leads to another try, up to 100 in all.
        if (m_file.valid()) {
            m_path = candidate;
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

void TempFile::discard() {
    // The handle goes first: it was opened without FILE_SHARE_DELETE, so DeleteFileW would be
    // refused while it is open. After committed() the path is empty and only the handle is closed.
    m_file.reset();
    if (!m_path.empty())
        ::DeleteFileW(m_path.c_str());
    m_path.clear();
}

} // namespace tq::fs::windows

namespace tq::fs {

int removeLeftoverTemporaries(const QByteArray& folder) {
    std::wstring p;
    if (!windows::widePath(folder, p))
        return 0;
    p = windows::withSlash(p);
    // Names are gathered first and deleted once the listing is over, so the folder is not changed
    // by us while it is being walked.
    std::vector<std::wstring> leftovers;
    windows::forEachEntry(p, [&](const WIN32_FIND_DATAW& d) {
        // Only plain files: a folder or link of that name is someone else's.
        if (!windows::isFolder(d.dwFileAttributes) && !windows::isLink(d.dwFileAttributes) &&
            isLeftoverTemporaryName(std::wstring_view(d.cFileName)))
            leftovers.emplace_back(d.cFileName);
    });
    int removed = 0;
    // A file that cannot be deleted, such as one a TempFile still holds open, is passed over and
    // not counted.
    for (const std::wstring& name : leftovers)
        if (::DeleteFileW((p + name).c_str()))
            ++removed;
    return removed;
}

} // namespace tq::fs
