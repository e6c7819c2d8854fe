// The Windows side of the host's file checks: wide paths from the UTF-8 text the
// command line gives, the system's words for an error, and a file's kind.
#pragma once

#include <windows.h>

#include <string>

namespace zemwma::windows {

std::wstring WidePath(const std::string& path);
std::string SystemText(DWORD error);

// "a directory", "a device", ...; empty for a regular file. `attributes` as GetFileAttributesW gives them.
std::string KindOf(DWORD attributes);

// An open handle, closed with the object.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void Close() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// The identity of an open file: its volume's serial number and its file index.
struct FileIdentity {
    DWORD volume = 0;
    ULONGLONG index = 0;
    bool operator==(const FileIdentity&) const = default;
};
bool IdentityOf(HANDLE file, FileIdentity& identity);

// The identity of the file `path` names (links followed), without taking any access to its data.
bool IdentityOf(const std::string& path, FileIdentity& identity);

}  // namespace zemwma::windows
