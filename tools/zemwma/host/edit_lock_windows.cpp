// The Windows form of the edit lock: a byte-range lock (LockFileEx) on the byte at 2^62 through a
// handle of this host's own, which hosts of the media runtime's metadata editor agree on. The
// editor's own locks on the bytes below are taken through its own handle and do not meet this
// one. The file is opened sharing reading, writing and deletion, so that the editor may put a new
// file in its place while the lock is held. Windows has no handing over of an open file to the
// editor through the environment: ZEM_EDIT_LOCK_FD is left unset here.
#include "host/edit_lock.h"

#include <algorithm>
#include <thread>

#include "host/host_error.h"
#include "host/windows_files.h"

namespace zemwma {

namespace {

using windows::SystemText;
using windows::WidePath;

constexpr ULONGLONG kHostEditLockOffset = ULONGLONG(1) << 62;

bool LockHostByte(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kHostEditLockOffset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(kHostEditLockOffset >> 32);
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace

void RefuseIfNotRegular(const std::string& file) {
    if (file.rfind("\\\\.\\", 0) == 0) throw HostError(file + " is a device, not a regular file");
    const DWORD attributes = GetFileAttributesW(WidePath(file).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (const std::string kind = windows::KindOf(attributes); !kind.empty())
        throw HostError(file + " is " + kind + ", not a regular file");
}

EditLock::EditLock(const std::string& file, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        RefuseIfNotRegular(file);
        HANDLE handle = CreateFileW(WidePath(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Another editor is putting a new file in its place just now: once more.
            if ((error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) &&
                std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            throw HostError("cannot open " + file + " for writing: " + SystemText(error));
        }
        handle_ = handle;
        windows::FileIdentity held;
        if (!windows::IdentityOf(handle, held)) {
            Release();
            throw HostError("cannot tell which file " + file + " is: " + SystemText(GetLastError()));
        }
        for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
            if (LockHostByte(handle)) break;
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) {
                Release();
                throw HostError(error == ERROR_LOCK_VIOLATION
                                    ? file + " is being changed by another program; try again later"
                                    : "cannot lock " + file + ": " + SystemText(error));
            }
            std::this_thread::sleep_for(pause);
        }
        // The edit waited for may have put a new file under the name: that one is locked then.
        windows::FileIdentity byName;
        if (windows::IdentityOf(file, byName) && byName == held) break;
        Release();
        if (std::chrono::steady_clock::now() >= deadline)
            throw HostError(file + " is being changed by another program; try again later");
    }
}

void EditLock::Release() {
    if (!handle_) return;
    CloseHandle(static_cast<HANDLE>(handle_));  // closing the handle gives its lock back
    handle_ = nullptr;
}

EditLock::~EditLock() { Release(); }

}  // namespace zemwma
