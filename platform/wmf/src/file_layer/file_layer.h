// The system calls under the file sink, the header store and the rewrite journal: opening and
// creating files, positional reads and writes, flushing, file identity, byte-range locks,
// replacing and swapping names. posix.cpp implements it with the POSIX calls (and Linux's own:
// leases, OFD locks, unnamed files, name exchange), windows.cpp with Win32's.
//
// Every function answers 0 or an errno value (EAGAIN, EEXIST, ENOENT, ...), on every system, so
// that the code above tells failures apart in one way. Paths are std::filesystem paths
// throughout: on Windows they are wide and reach the system as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace zem::wmf::files {

// A path for messages (UTF-8 on Windows).
inline std::string displayName(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path fromDisplayName(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// An open file: a descriptor, or on Windows a HANDLE.
#ifdef _WIN32
using Fd = std::intptr_t;
#else
using Fd = int;
#endif
inline constexpr Fd kNoFile = -1;

enum class Kind { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };
// "a directory", "a FIFO", ..., for messages about what is not a regular file.
const char* describe(Kind kind);

// What the code above needs to know of a file: which one it is (device and inode, or volume
// serial number and file ID), its size and time of last change (to tell that nobody wrote to
// it), its number of names and its kind.
struct Status {
    uint64_t volume = 0;
    uint64_t id = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // in the system's own units
    uint64_t links = 0;
    Kind kind = Kind::Other;
};
inline bool sameIdentity(const Status& a, const Status& b) { return a.volume == b.volume && a.id == b.id; }
// The same file, and neither written to nor resized since.
inline bool sameFile(const Status& a, const Status& b) {
    return sameIdentity(a, b) && a.size == b.size && a.modified == b.modified;
}

int status(Fd fd, Status& out);
// Of the file a name leads to, links followed.
int statusOf(const std::filesystem::path& path, Status& out);
// Of the name itself (a link is not followed).
int linkStatusOf(const std::filesystem::path& path, Status& out);

enum class Access {
    Read,
    // Reading and writing, never through a link as the last part of the path.
    ReadWrite,
};
// Opens an existing file without waiting for it: when another program holds it for its sole
// use just now, EWOULDBLOCK.
int openExisting(const std::filesystem::path& path, Access access, Fd& out);
// Creates a new file for reading and writing, exclusively (EEXIST when the name is taken), never
// through a link; `mode` less the umask where files have modes.
int createNew(const std::filesystem::path& path, unsigned mode, Fd& out);
// Creates a file without a name in `directory`; an error where the system has no such files
// (the caller then creates a named one).
int createUnnamed(const std::filesystem::path& directory, unsigned mode, Fd& out);
// Gives an unnamed file the name `path`. EEXIST when it is taken.
int linkUnnamed(Fd fd, const std::filesystem::path& path);
int close(Fd fd);

// Reads at `offset` what there is, up to `into`'s size: `got` 0 at the end of the file.
int readAt(Fd fd, uint64_t offset, std::span<uint8_t> into, size_t& got);
// Fills `into` from `offset`; false at the end of the file or on an error.
bool readFully(Fd fd, uint64_t offset, std::span<uint8_t> into);
int writeFully(Fd fd, uint64_t offset, std::span<const uint8_t> bytes);
// Starts writing back what was written to a range, without waiting for it (a hint).
void startWriteback(Fd fd, uint64_t offset, uint64_t length);
// Makes the file's content and its size durable.
int sync(Fd fd);
// Makes the file's content durable (and its size, where it changed).
int syncData(Fd fd);
int truncate(Fd fd, uint64_t length);
// Opens the file up at `offset` by `length` zero bytes, what follows moving on by as much, without
// it being copied; closes such a gap again. Both in whole units of rangeUnit(), `offset` inside the
// file. An errno (EOPNOTSUPP, ENOTSUP, EINVAL) where the file system cannot.
int insertRange(Fd fd, uint64_t offset, uint64_t length);
int collapseRange(Fd fd, uint64_t offset, uint64_t length);
// The unit of insertRange and collapseRange on the file's file system.
int rangeUnit(Fd fd, uint64_t& unit);
// Where the first stretch of at least `length` bytes that hold no data begins, at or after
// `from`: 0 and `at`, or ENXIO when there is none before the end of the file.
int findHole(Fd fd, uint64_t from, uint64_t length, uint64_t& at);
// Makes a change of names in the directory of `file` durable (where the system needs to be asked).
void syncDirectoryOf(const std::filesystem::path& file);

// Byte-range locks: exclusive, held by the open file (not by the process: two opens of one file
// in one process exclude each other), given up when it is closed. Where locks are mandatory
// (Windows) a locked range cannot be read by others, so the ranges of our own locks lie beyond
// any file's content there.
struct LockRange {
    uint64_t offset;
    uint64_t length;  // 0: to the end of what a file can hold
};
// What the header store locks of the file it edits.
extern const LockRange kEditLock;
// What marks a file of ours (a replacement being written, a journal) as held by a live process.
extern const LockRange kInUseLock;
// Takes the lock without waiting: 0, EAGAIN when another open file holds a part of it, or the errno.
int tryLock(Fd fd, LockRange range);

// Gives `to` what of `from` a new file would otherwise lack: its owner, its permissions, its
// extended attributes or security. 0, or the errno of what could not be given.
int copyOwnership(Fd from, Fd to);

// Puts `from` under the name `to`, replacing the file there, in one step.
int replaceName(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether a file's name can be given to another file while the file is open (POSIX). Windows
// refuses to replace a file that is open at all, even by the process replacing it.
extern const bool kReplacesOpenFiles;
// Swaps the names of two files in one step; EINVAL where the system cannot.
int exchangeNames(const std::filesystem::path& a, const std::filesystem::path& b);
int removeName(const std::filesystem::path& path);
// Calls `each` with the name of every entry of `directory` (but "." and ".."); nothing for a
// directory that cannot be read.
void forEachName(const std::filesystem::path& directory, const std::function<void(const std::filesystem::path&)>& each);

// While a file's content is replaced, nobody else may have it open: a program that opened it
// and writes only later would write into the old file once the new one has its name, or have
// what it appended cut off by a rewrite in place. Where the system can prove that nobody has the
// file open (a write lease on Linux), held() says so, and whoever opens the file in the meantime
// waits in the open until it is given back. A file that others keep open is waited for up to
// kWait; after that held() is false and the caller goes on as before, checking the file once more.
class ExclusiveUse {
public:
    static constexpr std::chrono::milliseconds kWait{2000};

    // Waits up to `wait` for the other programs that have the file open to let it go.
    explicit ExclusiveUse(Fd fd, std::chrono::milliseconds wait = kWait);
    ~ExclusiveUse() { release(); }
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;

    // Gives the file back (before it is closed: it may share its open file with the host's).
    void release();
    bool held() const { return held_; }
    // Another program has begun to open the file since it was taken.
    bool openedMeanwhile() const;

private:
    Fd fd_;
    bool held_ = false;
};

// A duplicate of the open file whose number `named` gives (in decimal), when it is `file` held
// open for reading and writing; else kNoFile.
Fd duplicateNamedFile(const char* named, const Status& file);

}  // namespace zem::wmf::files
