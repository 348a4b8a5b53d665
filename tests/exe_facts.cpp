// Prints what Windows reads from an executable's resources, a line each:
// its version strings, its fixed version, how many manifests and icons it
// holds and the sizes of its icon.
//   tq-exe-facts PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs once per resource name. The count travels as a LONG_PTR that holds the address of the
// caller's int, and TRUE keeps the enumeration going.
BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// A type with no resources never reaches the callback, so the result stays 0.
int countOf(HMODULE module, LPCWSTR type) {
    int n = 0;
    ::EnumResourceNamesW(module, type, countName, reinterpret_cast<LONG_PTR>(&n));
    return n;
}

// An integer resource has no text behind its name, so it becomes "#" and its number: id 1 gives
// "#1", a form FindResourceW accepts. Other names are copied. FALSE ends the enumeration, so only
// the first name is kept.
BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
    auto* first = reinterpret_cast<std::wstring*>(out);
    *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                  : std::wstring(name);
    return FALSE;
}

// The sizes listed in the icon group (a GRPICONDIR): 0 stands for 256.
std::string iconSizes(HMODULE module) {
    std::wstring name;
    ::EnumResourceNamesW(module, RT_GROUP_ICON, firstName, reinterpret_cast<LONG_PTR>(&name));
    if (name.empty())
        return {};
    const HRSRC found = ::FindResourceW(module, name.c_str(), RT_GROUP_ICON);
    // These bytes belong to the module: nothing here frees them, and the module must stay loaded
    // while they are read.
    const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
    if (!bytes)
        return {};
    // The count sits at offset 4 of a 6-byte header. Entries of 14 bytes follow, each starting
    // with its width, so the second width is at 6 + 14 = 20.
    const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
    std::string sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE width = bytes[6 + 14 * i];
        if (!sizes.empty())
            sizes += ' ';
        sizes += std::to_string(width == 0 ? 256 : width);
    }
    return sizes;
}

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With -1 as length, n includes the terminating null, which std::string keeps outside its
    // size: "abc" gives n = 4 and size 3.
    std::string out(n > 0 ? n - 1 : 0, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tq-exe-facts PROGRAM.exe\n");
        return 2;
    }
    const wchar_t* exe = argv[1];
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe, &ignored);
    std::vector<BYTE> info(size);
    if (size == 0 || !::GetFileVersionInfoW(exe, 0, size, info.data())) {
        std::fprintf(stderr, "tq-exe-facts: no version information (error %lu)\n",
                     ::GetLastError());
        return 1;
    }
    // VerQueryValueW sets this to point into info, so info must outlive it. Only the first
    // language and code page pair is used.
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation)) {
        std::fprintf(stderr, "tq-exe-facts: no translation\n");
        return 1;
    }
    std::printf("Translation=%04x%04x\n", translation->language, translation->codePage);
    for (const wchar_t* key :
         {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription", L"CompanyName",
          L"LegalCopyright", L"OriginalFilename"}) {
        wchar_t path[128];
        // The strings are filed under that pair in hex: language 0x0409 and code page 0x04b0 give
        // \StringFileInfo\040904b0\ProductName. A key the file lacks prints no line.
        std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                      translation->codePage, key);
        wchar_t* value = nullptr;
        if (::VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &length))
            std::printf("%s=%s\n", utf8(key).c_str(), utf8(value).c_str());
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    // Each DWORD packs two parts, high word first: 0x00010002 prints as 1.2.
    if (::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
        std::printf("Fixed=%u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwFileVersionMS)),
                    unsigned(LOWORD(fixed->dwFileVersionMS)),
                    unsigned(HIWORD(fixed->dwFileVersionLS)),
                    unsigned(LOWORD(fixed->dwFileVersionLS)));

    // Mapped as data, the program's code does not run.
    const HMODULE module =
        ::LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::fprintf(stderr, "tq-exe-facts: cannot load (error %lu)\n", ::GetLastError());
        return 1;
    }
    std::printf("Manifests=%d\n", countOf(module, RT_MANIFEST));
    std::printf("IconGroups=%d\n", countOf(module, RT_GROUP_ICON));
    std::printf("IconSizes=%s\n", iconSizes(module).c_str());
    return 0;
}
