// A file of secrets, judged by the access list of the very file opened: it
// must be the user's, and let no one in but the user, the system and the
// administrators (who can take any file anyway), as OpenSSH for Windows
// asks of a private key.
#include "platform/file_system.h"
#include "platform/windows/system_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_path.h"

#include <aclapi.h>
#include <algorithm>
#include <memory>
#include <sddl.h>

namespace tq::fs {
namespace {

using windows::failure;
using windows::lastFailure;

// Reads a file of limited size only after its owner and access list have been judged, taking both
// the judgement and the bytes from one open handle. The two public readers differ in a single flag
// to readKept, which decides whether other accounts may hold reading rights or none at all.
// Refusals name the account concerned, and those about the access list add a command that would
// mend it. Memory the system allocates for descriptors and SID texts is released by the deleter
// below.
struct LocalDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};

// "DOMAIN\name", or the SID's own text for an account that has no name here.
QString accountName(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use{};
    // An account without a domain, such as Everyone, is given without the backslash.
    if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        return domainLength > 0
                   ? QString::fromWCharArray(domain) + u'\\' + QString::fromWCharArray(name)
                   : QString::fromWCharArray(name);
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("an unknown account");
    const std::unique_ptr<void, LocalDeleter> owned(text);
    return QString::fromWCharArray(text);
}

// The token's user; empty where it cannot be read.
std::unique_ptr<char[]> processUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    const windows::UniqueHandle owned(token);
    // The first call only asks for the size, as SIDs vary in length. The buffer then holds both
    // the structure and the SID it points to.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<char[]>(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        return nullptr;
    return buffer;
}

// Changing, or what lets one give oneself changing; and reading besides.
constexpr ACCESS_MASK kChanging =
    GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;
// Includes the changing rights, since whoever can rewrite the access list can grant themselves
// reading.
constexpr ACCESS_MASK kReading = kChanging | FILE_READ_DATA | GENERIC_READ;

// Up to `most` bytes of the rest of `file`.
Result<QByteArray> readUpTo(HANDLE file, qsizetype most) {
    QByteArray data;
    char buf[65536];
    while (data.size() < most) {
        DWORD got = 0;
        // A read may bring less than asked, so the loop goes on until the limit or the end of the
        // file. With a limit of 70000, full reads ask for 65536 and then 4464 bytes.
        if (!::ReadFile(file, buf,
                        DWORD(std::min<qsizetype>(qsizetype(sizeof buf), most - data.size())), &got,
                        nullptr))
            return lastFailure();
        if (got == 0)
            break;
        data.append(buf, got);
    }
    return data;
}

Result<QByteArray> readKept(const QByteArray& path, qsizetype most, bool othersMayRead) {
    std::wstring p;
    if (!windows::widePath(path, p))
        return windows::notAllowedHere();
    // Sharing only reading keeps writers out while the file is judged and read; one already at
    // work makes this open fail. READ_CONTROL lets the handle's owner and access list be read.
    const windows::UniqueHandle file(::CreateFileW(p.c_str(), GENERIC_READ | READ_CONTROL,
                                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        return lastFailure();
    // Pipes and devices can be opened by path as well, but are not files on a disk.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return notARegularFile();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD e = ::GetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          &owner, nullptr, &dacl, nullptr, &descriptor);
        e != ERROR_SUCCESS)
        return failure(e);
    // The owner and the list point into this descriptor, so it must outlive every use of them
    // below.
    const std::unique_ptr<void, LocalDeleter> ownedDescriptor(descriptor);
    const std::unique_ptr<char[]> token = processUser();
    if (!token)
        return lastFailure();
    // Points into the token buffer, which therefore has to stay alive until the last comparison.
    const PSID user = reinterpret_cast<TOKEN_USER*>(token.get())->User.Sid;
    const auto trusted = [&](PSID sid) {
        return ::EqualSid(sid, user) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
               ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
    };
    const QString fix =
        QStringLiteral("; make it yours alone: icacls \"%1\" /inheritance:r /grant:r \"%2:F\"")
            .arg(QString::fromUtf8(path), accountName(user));
    if (!trusted(owner))
        return Failure{{},
                       QStringLiteral("it belongs to %1, not to this user").arg(accountName(owner)),
                       Why::System,
                       ERROR_ACCESS_DENIED};
    // No list at all grants everyone everything, whereas a list with no entries grants nothing and
    // passes the loop below.
    if (!dacl)
        return Failure{{},
                       QStringLiteral("its access list lets everyone read it") + fix,
                       Why::System,
                       ERROR_ACCESS_DENIED};
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            return lastFailure();
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The SID lies inside the entry itself, starting at this field, so its address is the SID.
        const PSID sid = &allowed->SidStart;
        // One matching right is enough. An entry giving another account plain reading is refused
        // for readPrivateFile but accepted for readOwnFile.
        if ((allowed->Mask & (othersMayRead ? kChanging : kReading)) && !trusted(sid))
            return Failure{{},
                           (othersMayRead ? QStringLiteral("%1 may change it")
                                          : QStringLiteral("%1 may read or change it"))
                                   .arg(accountName(sid)) +
                               fix,
                           Why::System,
                           ERROR_ACCESS_DENIED};
    }
    // Asking for one byte more tells a full file from one too large: with a limit of 1000, 1000
    // bytes pass and 1001 are refused, without reading the rest.
    Result<QByteArray> read = readUpTo(file.get(), most + 1);
    if (read && read->size() > most)
        return largerThan(most);
    return read;
}

} // namespace

Result<QByteArray> readPrivateFile(const QByteArray& path, qsizetype most) {
    return readKept(path, most, false);
}

// Others may read this file but not change it, which suits content that must be the user's own
// without being secret.
Result<QByteArray> readOwnFile(const QByteArray& path, qsizetype most) {
    return readKept(path, most, true);
}

} // namespace tq::fs
