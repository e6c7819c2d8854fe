// The lock `zemwma tags` holds on a file from its read of the tags to the end of
// their write, so that two runs changing one file never lose an edit: each waits
// for the other's whole read-modify-write, not only for its write.
//
// It is an fcntl write lock on the file's open file description, which other
// processes see, on the byte at 2^62 (hosts of the media runtime's metadata
// editor agree on that byte) and on the bytes below it, which the editor itself
// locks while it writes. The descriptor is named in ZEM_EDIT_LOCK_FD, so that the
// editor this host drives uses this open file and its lock rather than opening the
// file again: it does not wait for its own host, and a rewrite finds nobody but
// other programs holding the file open. On Windows the lock is the same byte's,
// taken with LockFileEx, without that handing over (edit_lock_windows.cpp).
#pragma once

#include <chrono>
#include <string>

namespace zemwma {

class EditLock {
public:
    // Opens `file` and waits at most `wait` for the lock. Throws HostError for a
    // file that is not a regular one, cannot be opened for writing, or stays locked.
    EditLock(const std::string& file, std::chrono::milliseconds wait);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
#if defined(_WIN32)
    void Release();
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Throws HostError when `file` exists and is not a regular file (a FIFO, a device,
// a directory), saying what it is, before anything opens it.
void RefuseIfNotRegular(const std::string& file);

}  // namespace zemwma
