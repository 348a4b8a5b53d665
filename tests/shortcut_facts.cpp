// Prints what a Start-menu shortcut (.lnk) holds, a line each: its target,
// arguments, icon and working folder, as the shell reads them.
//   tq-shortcut-facts SHORTCUT.lnk
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

// The first call only measures. Its n includes the terminating null, so "abc" gives n = 4 and a
// string of size 3; the second call fills it.
std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tq-shortcut-facts SHORTCUT.lnk\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    // The order matters: the link object must exist before it can be asked for its IPersistFile
    // side, and that side loads the file into the same object. The first failure skips the rest.
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))) ||
        FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
        FAILED(file->Load(argv[1], STGM_READ))) {
        std::fprintf(stderr, "tq-shortcut-facts: cannot read the shortcut\n");
        return 1;
    }
    wchar_t text[MAX_PATH * 4];
    int iconIndex = 0;
    // One buffer serves all four reads, so each value is printed before the next overwrites it.
    // SLGP_RAWPATH leaves environment variables in the target unexpanded.
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
        std::printf("Target=%s\n", utf8(text).c_str());
    if (SUCCEEDED(link->GetArguments(text, int(std::size(text)))))
        std::printf("Arguments=%s\n", utf8(text).c_str());
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &iconIndex)))
        std::printf("Icon=%s,%d\n", utf8(text).c_str(), iconIndex);
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
        std::printf("WorkingDirectory=%s\n", utf8(text).c_str());
    // Both interfaces are released before COM is shut down for this thread.
    file->Release();
    link->Release();
    ::CoUninitialize();
    return 0;
}
