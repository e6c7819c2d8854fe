/*
 * Creates a uniquely named file in the target's folder, wraps its handle in a C runtime descriptor
 * for the caller to write to, and moves it over the target in Commit(). As long as temporary_
 * holds a name, the destructor deletes that file, which covers both a caller that gives up and a
 * Commit() that throws. The descriptor has to be closed before the move, because the file is
 * opened without sharing.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "host/host_error.h"
#include "host/windows_files.h"

namespace zemwma {

namespace {

using windows::SystemText;
using windows::WidePath;

constexpr int kMostTries = 64;

std::string RandomTag() {
    unsigned char bytes[8];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw HostError("no random bytes for a temporary name");
    char text[sizeof bytes * 2 + 1];
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

}  // namespace

// The target is replaced by name: a symbolic link there is replaced by the new file, not written
// through (MoveFileExW acts on the link itself).
OutputFile::OutputFile(const std::string& target) : target_(target), replaced_(target) {
    const size_t slash = target.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int tries = 0; tries < kMostTries; ++tries) {
        const std::string candidate = folder + "." + name + "." + RandomTag() + ".part";
        // CREATE_NEW fails on an existing name instead of opening it, and share mode 0 keeps other
        // opens out while the file is written.
        HANDLE handle = CreateFileW(WidePath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Binary: the bytes reach the file as they are written.
            fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDWR);
            // On success the descriptor owns the handle. Here it does not, and a throwing
            // constructor runs no destructor, so both the handle and the file are cleaned up by
            // hand.
            if (fd_ < 0) {
                CloseHandle(handle);
                DeleteFileW(WidePath(candidate).c_str());
                throw HostError(target + ": cannot use the file made in " + (folder.empty() ? "." : folder));
            }
            temporary_ = candidate;
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            throw HostError(target + ": cannot make a file in " + (folder.empty() ? std::string(".") : folder) + ": " +
                            SystemText(error));
    }
    throw HostError(target + ": no free temporary name in " + (folder.empty() ? std::string(".") : folder));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) _close(fd_);
    if (!temporary_.empty()) DeleteFileW(WidePath(temporary_).c_str());
}

void OutputFile::Commit() {
    if (_commit(fd_) != 0) throw HostError(target_ + ": cannot make the file durable");
    const int fd = fd_;
    fd_ = -1;
    if (_close(fd) != 0) throw HostError(target_ + ": cannot close the file");
    // Write-through makes the call wait until the move has reached the disk.
    if (!MoveFileExW(WidePath(temporary_).c_str(), WidePath(replaced_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw HostError(target_ + ": " + SystemText(GetLastError()));
    temporary_.clear();
}

}  // namespace zemwma
