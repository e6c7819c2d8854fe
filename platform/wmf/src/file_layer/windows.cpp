// The file layer on Windows. Files are opened with CreateFileW by their wide names, shared for
// reading, writing and deletion (so that our locks, not the share modes, order our own editors),
// read and written at explicit offsets (OVERLAPPED), flushed with FlushFileBuffers; a file is
// known by its volume serial number and file ID; names are replaced with MoveFileExW, written
// through. Byte-range locks are LockFileEx's: they are mandatory, so ours lie beyond any file's
// content, where they keep nobody from reading or writing it.
//
// What Windows does not have: files without a name (a replacement is created under its hidden
// name at once), the exchange of two names, and leases (ExclusiveUse never holds a file here).
// Windows refuses to replace a file that is open, even by the one replacing it, so the header
// store rewrites a file in place there (see kReplacesOpenFiles).
#include "file_layer/file_layer.h"

#include "ole/types.h"

#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zem::wmf::files {
namespace {

// Blocks of a single read or write call: what a DWORD counts, rounded down.
constexpr DWORD kMaxTransfer = 1u << 30;

HANDLE handleOf(Fd fd) { return reinterpret_cast<HANDLE>(fd); }
Fd fdOf(HANDLE handle) { return reinterpret_cast<Fd>(handle); }

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_ACCESS:
        case ERROR_CURRENT_DIRECTORY: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_INVALID_OWNER: return EPERM;
        case ERROR_SHARING_VIOLATION: return EBUSY;
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING: return EAGAIN;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
        case ERROR_INVALID_FUNCTION: return ENOTSUP;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_INVALID_PARAMETER: return EINVAL;
        default: return EIO;
    }
}

int lastError() { return errnoOf(GetLastError()); }
int result(BOOL ok) { return ok ? 0 : lastError(); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED at(uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = DWORD(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = DWORD(offset >> 32);
    return overlapped;
}

void fill(const BY_HANDLE_FILE_INFORMATION& info, DWORD type, Status& out) {
    out.volume = info.dwVolumeSerialNumber;
    out.id = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    out.size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    out.modified = int64_t(uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime);
    out.links = info.nNumberOfLinks;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) out.kind = Kind::Directory;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) out.kind = Kind::Other;
    else if (type == FILE_TYPE_DISK) out.kind = Kind::Regular;
    else if (type == FILE_TYPE_PIPE) out.kind = Kind::Fifo;
    else if (type == FILE_TYPE_CHAR) out.kind = Kind::CharacterDevice;
    else out.kind = Kind::Other;
}

// The status of what a name leads to (`follow`) or of the name itself.
int statusByName(const std::filesystem::path& path, bool follow, Status& out) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastError();
    const int error = status(fdOf(file), out);
    CloseHandle(file);
    return error;
}

}  // namespace

const bool kReplacesOpenFiles = false;
// The edit lock and the in-use lock are apart: a replacement the header store adopts holds both.
const LockRange kEditLock{uint64_t(1) << 61, uint64_t(1) << 61};
const LockRange kInUseLock{(uint64_t(1) << 62) + 1, 1};

const char* describe(Kind kind) {
    switch (kind) {
        case Kind::Regular: return "a regular file";
        case Kind::Directory: return "a directory";
        case Kind::Fifo: return "a pipe";
        case Kind::CharacterDevice: return "a character device";
        case Kind::BlockDevice: return "a block device";
        case Kind::Socket: return "a socket";
        case Kind::Other: break;
    }
    return "not a regular file";
}

int status(Fd fd, Status& out) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(fd), &info)) return lastError();
    fill(info, GetFileType(handleOf(fd)), out);
    return 0;
}

int statusOf(const std::filesystem::path& path, Status& out) { return statusByName(path, true, out); }
int linkStatusOf(const std::filesystem::path& path, Status& out) { return statusByName(path, false, out); }

int openExisting(const std::filesystem::path& path, Access access, Fd& out) {
    out = kNoFile;
    // No DELETE right: names are removed and replaced by name, and asking for it would refuse files
    // whose owner grants writing but not deleting.
    const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // For writing, a link as the last part is opened itself, and then refused, as O_NOFOLLOW does.
    const DWORD flags = access == Access::Read ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Another program holds the file without sharing it: like a leased file, it is waited for.
        return error == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : errnoOf(error);
    }
    if (access == Access::ReadWrite) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(file);
            return ELOOP;
        }
    }
    out = fdOf(file);
    return 0;
}

int createNew(const std::filesystem::path& path, unsigned, Fd& out) {
    // CREATE_NEW fails on any name that exists, a link included.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        out = kNoFile;
        return lastError();
    }
    out = fdOf(file);
    return 0;
}

int createUnnamed(const std::filesystem::path&, unsigned, Fd& out) {
    out = kNoFile;
    return ENOTSUP;
}

int linkUnnamed(Fd, const std::filesystem::path&) { return ENOTSUP; }

int close(Fd fd) { return result(CloseHandle(handleOf(fd))); }

int readAt(Fd fd, uint64_t offset, std::span<uint8_t> into, size_t& got) {
    got = 0;
    if (into.empty()) return 0;
    OVERLAPPED overlapped = at(offset);
    DWORD read = 0;
    const DWORD want = DWORD(std::min<size_t>(into.size(), kMaxTransfer));
    if (!ReadFile(handleOf(fd), into.data(), want, &read, &overlapped)) {
        const DWORD error = GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : errnoOf(error);
    }
    got = read;
    return 0;
}

bool readFully(Fd fd, uint64_t offset, std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size()) {
        size_t got = 0;
        if (readAt(fd, offset + done, into.subspan(done), got) != 0 || got == 0) return false;
        done += got;
    }
    return true;
}

int writeFully(Fd fd, uint64_t offset, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED overlapped = at(offset + done);
        DWORD wrote = 0;
        const DWORD want = DWORD(std::min<size_t>(bytes.size() - done, kMaxTransfer));
        if (!WriteFile(handleOf(fd), bytes.data() + done, want, &wrote, &overlapped)) return lastError();
        if (wrote == 0) return EIO;
        done += wrote;
    }
    return 0;
}

void startWriteback(Fd, uint64_t, uint64_t) {}

int sync(Fd fd) { return result(FlushFileBuffers(handleOf(fd))); }
int syncData(Fd fd) { return sync(fd); }

int truncate(Fd fd, uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = LONGLONG(length);
    return result(SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &end, sizeof end));
}

// NTFS cannot open a file up inside: a header that outgrows its room is rewritten through a new file.
int insertRange(Fd, uint64_t, uint64_t) { return ENOTSUP; }
int collapseRange(Fd, uint64_t, uint64_t) { return ENOTSUP; }
int rangeUnit(Fd, uint64_t& unit) {
    unit = 0;
    return ENOTSUP;
}
int findHole(Fd, uint64_t, uint64_t, uint64_t&) { return ENOTSUP; }

// A change of names is written through by MoveFileExW itself (MOVEFILE_WRITE_THROUGH); a
// directory cannot be flushed on its own.
void syncDirectoryOf(const std::filesystem::path&) {}

int tryLock(Fd fd, LockRange range) {
    const uint64_t length = range.length ? range.length : ~uint64_t(0) - range.offset;
    OVERLAPPED overlapped = at(range.offset);
    if (LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, DWORD(length & 0xFFFFFFFFu),
                   DWORD(length >> 32), &overlapped))
        return 0;
    return lastError();
}

int copyOwnership(Fd from, Fd to) {
    // The attributes (read-only, hidden, archive, ...) and the time the file was made.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handleOf(from), FileBasicInfo, &basic, sizeof basic)) return lastError();
    basic.LastAccessTime.QuadPart = 0;  // 0: left as it is
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    // Then the access control list, inherited or the file's own as it was; an owner other than
    // the new file's own is one we may not be able to give, and then the old file is kept.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handleOf(from), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return errnoOf(error);
    PSID newOwner = nullptr;
    PSECURITY_DESCRIPTOR newDescriptor = nullptr;
    error = GetSecurityInfo(handleOf(to), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &newOwner, nullptr, nullptr,
                            nullptr, &newDescriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (error == ERROR_SUCCESS && GetSecurityDescriptorControl(descriptor, &control, &revision))
        what |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (error == ERROR_SUCCESS && !(owner && newOwner && EqualSid(owner, newOwner))) what |= OWNER_SECURITY_INFORMATION;
    if (error == ERROR_SUCCESS)
        error = SetSecurityInfo(handleOf(to), SE_FILE_OBJECT, what, (what & OWNER_SECURITY_INFORMATION) ? owner : nullptr,
                                nullptr, dacl, nullptr);
    LocalFree(descriptor);
    LocalFree(newDescriptor);
    if (error != ERROR_SUCCESS) return errnoOf(error);
    return result(SetFileInformationByHandle(handleOf(to), FileBasicInfo, &basic, sizeof basic));
}

int replaceName(const std::filesystem::path& from, const std::filesystem::path& to) {
    return result(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int exchangeNames(const std::filesystem::path&, const std::filesystem::path&) { return EINVAL; }

int removeName(const std::filesystem::path& path) { return result(DeleteFileW(path.c_str())); }

void forEachName(const std::filesystem::path& directory, const std::function<void(const std::filesystem::path&)>& each) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((directory / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    struct Closer {
        HANDLE search;
        ~Closer() { FindClose(search); }
    } closer{search};
    do {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") each(std::filesystem::path(name));
    } while (FindNextFileW(search, &found));
}

// No leases: nothing proves here that nobody else has a file open, and nobody is held in an open.
ExclusiveUse::ExclusiveUse(Fd fd, std::chrono::milliseconds) : fd_(fd) {}
void ExclusiveUse::release() { held_ = false; }
bool ExclusiveUse::openedMeanwhile() const { return false; }

Fd duplicateNamedFile(const char* named, const Status& file) {
    if (!named || !*named) return kNoFile;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(named, &end, 10);
    if (errno != 0 || !end || *end != '\0' || value == 0) return kNoFile;
    const HANDLE held = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    Status heldStatus;
    if (status(fdOf(held), heldStatus) != 0 || !sameIdentity(heldStatus, file)) return kNoFile;
    // Held for reading and writing: a handle that cannot write is of no use to an editor.
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), held, GetCurrentProcess(), &duplicate, GENERIC_READ | GENERIC_WRITE, FALSE, 0))
        return kNoFile;
    return fdOf(duplicate);
}

}  // namespace zem::wmf::files
