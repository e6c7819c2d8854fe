/*
 * Answers questions about a path by asking Windows: the attributes tell what kind of thing it is,
 * a handle opened on it gives its identity and first bytes, and the last error becomes the reason
 * in words. The Refuse and Require functions throw and are meant to run before the work; the Why
 * functions run after a failure and return text, empty when they find no cause. Paths are narrow
 * strings here, and each is widened just before it goes to a system call.
 */
#include "host/files.h"

#include <array>
#include <cstdint>

#include "host/host_error.h"
#include "host/sound_library.h"
#include "host/text.h"
#include "host/windows_files.h"
#include "runtime/asf_signature.h"

namespace zemwma {

namespace windows {

// Copied unit by unit, because OLECHAR and wchar_t need not be the same type even where both hold
// UTF-16.
std::wstring WidePath(const std::string& path) {
    const OleString wide = Utf16(path);
    return std::wstring(wide.begin(), wide.end());
}

// The system allocates the text itself, so the address of the pointer goes in as the buffer and
// LocalFree must release it. Inserts are ignored because no arguments are passed to fill them.
std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = length > 0 && text ? Utf8(OleStringView(text, length)) : std::string();
    if (text) LocalFree(text);
    // The text goes inside a longer message, so "Access is denied." with its line break becomes
    // "Access is denied".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

// An empty result means an ordinary file. Callers must rule out INVALID_FILE_ATTRIBUTES first: it
// has all bits set and would read as a directory.
std::string KindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a directory";
    if (attributes & FILE_ATTRIBUTE_DEVICE) return "a device";
    return {};
}

bool IdentityOf(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, which would otherwise push it out of 32 bits:
    // high 1 and low 2 give 0x100000002. Hard links to one file share this index, and the volume
    // serial number tells equal indexes on two volumes apart.
    identity.index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    // Access 0 asks for the file's information only, so a file that may not be read can still be
    // identified. Backup semantics let a directory open too, and symbolic links are followed to
    // their target.
    const Handle file(CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() && IdentityOf(file.get(), identity);
}

}  // namespace windows

using windows::Handle;
using windows::KindOf;
using windows::SystemText;
using windows::WidePath;

namespace {

// The attributes of `path`, or INVALID_FILE_ATTRIBUTES when it does not exist or cannot be asked.
DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(WidePath(path).c_str()); }

// A named pipe or a device given as \\.\NAME: never opened.
bool IsDeviceName(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0; }

// The folder part of a path, for asking about the place a file is to go. "song.wma" gives ".",
// "C:song.wma" gives "C:." (the current folder of that drive), "\song.wma" gives "\", and
// "C:\music\song.wma" gives "C:\music".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

void RefuseSpecialInput(const std::string& path) {
    // The name is judged before the attributes are asked for, so that no system call touches a
    // pipe or device.
    if (IsDeviceName(path)) throw HostError(path + " is a device, not a file");
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (const std::string kind = KindOf(attributes); !kind.empty()) throw HostError(path + " is " + kind + ", not a file");
}

void RequireOutputTarget(const std::string& path) {
    if (IsDeviceName(path)) throw HostError(path + " is a device; the output must be a file");
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;  // a new file
    if (const std::string kind = KindOf(attributes); !kind.empty())
        throw HostError(path + " is " + kind + "; the output must be a file");
}

void RefuseOutputOverInput(const std::string& input, const std::string& output) {
    windows::FileIdentity in, out;
    // A file that cannot be opened has no identity to compare. This is the usual case for an
    // output that does not exist yet.
    if (!windows::IdentityOf(input, in) || !windows::IdentityOf(output, out)) return;
    if (in == out)
        throw UsageError("the output " + output + " is the input " + input +
                         (output == input ? std::string() : " (the same file by another name or link)") +
                         "; choose another output");
}

std::string WhyUnreadable(const std::string& path) {
    if (IsDeviceName(path)) return "it is a device";
    // Backup semantics let a directory open, so that it is reported as a directory below and not
    // as a denied access. Sharing everything keeps the check from failing merely because another
    // handle has the file open for writing.
    const Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return SystemText(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return SystemText(GetLastError());
    if (const std::string kind = KindOf(info.dwFileAttributes); !kind.empty()) return "it is " + kind;
    if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) return "the file is empty";
    std::array<uint8_t, 16> first{};
    DWORD got = 0;
    if (!ReadFile(file.get(), first.data(), static_cast<DWORD>(first.size()), &got, nullptr)) return SystemText(GetLastError());
    // A file of 10 bytes reads without an error but fills only part of the array, so the count is
    // checked before the signature.
    if (got < first.size() || !zem::runtime::IsAsfSignature(first))
        return "not an ASF file (it does not begin with the ASF header object)";
    return {};
}

// Checks from the outside in: the folder, then an existing file, then the space. The first
// obstacle found is the one reported.
std::string WhyUnwritable(const std::string& path) {
    const std::string folder = FolderOf(path);
    const DWORD folderAttributes = AttributesOf(folder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES) return "the folder " + folder + ": " + SystemText(GetLastError());
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) return folder + " is not a folder";
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (const std::string kind = KindOf(attributes); !kind.empty()) return "it is " + kind;
        if (attributes & FILE_ATTRIBUTE_READONLY) return "the file is read-only";
        // OPEN_EXISTING neither creates nor truncates, so asking for write access leaves the
        // file's content as it was.
        const Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
        if (!file.valid()) return SystemText(GetLastError());
    }
    ULARGE_INTEGER available{};
    // The first figure is what this user may still use, quotas included. Only exactly zero counts
    // as full, and a failed query is passed over, since it says nothing about the write.
    if (GetDiskFreeSpaceExW(WidePath(folder).c_str(), &available, nullptr, nullptr) && available.QuadPart == 0)
        return SystemText(ERROR_DISK_FULL);
    return {};
}

namespace {

// Whether the system's code page spells `wide` exactly (no character replaced).
bool SpeltInCodePage(const std::wstring& wide) {
    // The conversion reports zero bytes for empty text, the same as for a failure, so empty text
    // is settled here.
    if (wide.empty()) return true;
    BOOL replaced = FALSE;
    // With no output buffer this only measures and sets the flag. Without WC_NO_BEST_FIT_CHARS a
    // letter such as A with a macron could pass as a plain A, and the name would then mean another
    // file.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, &replaced);
    return bytes > 0 && !replaced;
}

}  // namespace

std::string NameInCodePage(const std::string& path) {
    const std::wstring wide = WidePath(path);
    if (SpeltInCodePage(wide)) return path;
    // The short name, where the file system keeps one, is spelt in any code page.
    const DWORD needed = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (needed > 0) {
        std::wstring shortName(needed, L'\0');
        // The first call counts the terminating null and this one does not: SONG~1.WMA needs 11
        // and writes 10. A result of `needed` or more means the name grew in between, and the
        // buffer does not hold it.
        const DWORD written = GetShortPathNameW(wide.c_str(), shortName.data(), needed);
        if (written > 0 && written < needed) {
            shortName.resize(written);
            // Checked again, because the call can succeed and still hand back long names where no
            // short ones are kept.
            if (SpeltInCodePage(shortName)) return Utf8(OleStringView(reinterpret_cast<const OLECHAR*>(shortName.data()), shortName.size()));
        }
    }
    throw HostError(path + ": the tag object takes file names in the system's code page, which cannot spell this "
                    "one, and the file system keeps no short name for it; rename the file");
}

bool FileExists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

std::string WithReason(const std::string& what, const std::string& reason) {
    return reason.empty() ? what : what + ": " + reason;
}

// Opens the file afresh to see whether the system itself objects. When it does not, libsndfile's
// text for its latest failed open is used, so call this before opening another sound file. Without
// backup semantics a directory fails here and gets the system's reason.
std::string CannotRead(const std::string& path) {
    const Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) return "cannot read " + path + ": " + SystemText(GetLastError());
    return "cannot read " + path + ": " + snd::sf_strerror(nullptr);
}

}  // namespace zemwma
