// The file layer on POSIX systems, with what Linux adds: write leases, locks on the open file
// description, unnamed files and the exchange of two names.
#include "file_layer/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace zem::wmf::files {
namespace {

Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return Kind::Regular;
    if (S_ISDIR(mode)) return Kind::Directory;
    if (S_ISFIFO(mode)) return Kind::Fifo;
    if (S_ISCHR(mode)) return Kind::CharacterDevice;
    if (S_ISBLK(mode)) return Kind::BlockDevice;
    if (S_ISSOCK(mode)) return Kind::Socket;
    return Kind::Other;
}

void fill(const struct stat& st, Status& out) {
    out.volume = uint64_t(st.st_dev);
    out.id = uint64_t(st.st_ino);
    out.size = uint64_t(st.st_size);
    // Nanoseconds since the epoch in one number, so that sameFile() can compare times with a
    // single test: 2 s and 5 ns become 2000000005.
    out.modified = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    out.links = uint64_t(st.st_nlink);
    out.kind = kindOf(st.st_mode);
}

// Takes the return value of a call that has just been made; nothing may run between the two, as
// errno could change.
int result(int value) { return value == 0 ? 0 : errno; }

// Gives `to` every extended attribute of `from`. 0, or the errno of the first that could not be copied.
int copyExtendedAttributes(int from, int to) {
    // Asked with no buffer, the call answers the size needed; the second call then fetches the
    // list.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    // A file system without extended attributes has nothing to copy, so this counts as success.
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    // The extra byte keeps the buffer non-empty when there are no attributes, and leaves a zero
    // after the last name.
    std::vector<char> names(size_t(size) + 1, 0);
    size = ::flistxattr(from, names.data(), names.size() - 1);
    if (size < 0) return errno;
    std::vector<char> value;
    // The names lie one after another, each ended by a NUL: "user.a" and "user.b" take 14 bytes,
    // and the loop steps from 0 to 7 and stops at 14.
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) return errno;
        value.resize(size_t(length));
        length = ::fgetxattr(from, name, value.data(), value.size());
        if (length < 0) return errno;
        if (::fsetxattr(to, name, value.data(), size_t(length), 0) != 0) return errno;
    }
    return 0;
}

}  // namespace

const bool kReplacesOpenFiles = true;
// Both locks begin at byte 0 and so overlap: an open file holding one keeps another open file from
// taking the other. These locks are advisory, so covering the content does not hinder plain reads.
const LockRange kEditLock{0, uint64_t(1) << 62};
const LockRange kInUseLock{0, 0};

const char* describe(Kind kind) {
    switch (kind) {
        case Kind::Regular: return "a regular file";
        case Kind::Directory: return "a directory";
        case Kind::Fifo: return "a FIFO";
        case Kind::CharacterDevice: return "a character device";
        case Kind::BlockDevice: return "a block device";
        case Kind::Socket: return "a socket";
        case Kind::Other: break;
    }
    return "not a regular file";
}

int status(Fd fd, Status& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    fill(st, out);
    return 0;
}

int statusOf(const std::filesystem::path& path, Status& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    fill(st, out);
    return 0;
}

int linkStatusOf(const std::filesystem::path& path, Status& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    fill(st, out);
    return 0;
}

int openExisting(const std::filesystem::path& path, Access access, Fd& out) {
    // Without waiting: a FIFO would hold the caller, a leased file the open.
    const int flags = access == Access::Read ? O_RDONLY | O_CLOEXEC | O_NONBLOCK
                                             : O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    // On failure open() gives -1, which is kNoFile, so `out` does not keep an earlier descriptor.
    // For ReadWrite a symbolic link as the last part of the path is an error.
    out = ::open(path.c_str(), flags);
    return out >= 0 ? 0 : errno;
}

int createNew(const std::filesystem::path& path, unsigned mode, Fd& out) {
    out = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    return out >= 0 ? 0 : errno;
}

int createUnnamed(const std::filesystem::path& directory, unsigned mode, Fd& out) {
    // O_EXCL must stay out of these flags: together with O_TMPFILE it would forbid giving the file
    // a name later, which linkUnnamed does.
    out = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t(mode));
    return out >= 0 ? 0 : errno;
}

int linkUnnamed(Fd fd, const std::filesystem::path& path) {
    // The entry in /proc is a link to the open file, and AT_SYMLINK_FOLLOW makes linkat name that
    // file rather than the entry.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // A taken name would stop the second way as well, so the caller learns of it at once.
    if (errno == EEXIST) return EEXIST;
    // Without /proc the descriptor itself is linked, which needs the privilege to do so.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

int close(Fd fd) { return result(::close(fd)); }

// One successful read, which may bring less than was asked for; a caller that needs the whole
// range uses readFully. On an error `got` is left as it was.
int readAt(Fd fd, uint64_t offset, std::span<uint8_t> into, size_t& got) {
    for (;;) {
        const ssize_t n = ::pread(fd, into.data(), into.size(), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        got = size_t(n);
        return 0;
    }
}

bool readFully(Fd fd, uint64_t offset, std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size()) {
        // A short read goes on where it stopped: if 60 of 100 bytes arrive, the next call asks for
        // 40 at offset + 60.
        ssize_t n = ::pread(fd, into.data() + done, into.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

int writeFully(Fd fd, uint64_t offset, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing and reports no error would keep this loop running for good,
        // so it is turned into an error.
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

// The result is ignored because nothing relies on this call; durability comes from sync() and
// syncData().
void startWriteback(Fd fd, uint64_t offset, uint64_t length) {
    ::sync_file_range(fd, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
}

int sync(Fd fd) { return result(::fsync(fd)); }
int syncData(Fd fd) { return result(::fdatasync(fd)); }
int truncate(Fd fd, uint64_t length) { return result(::ftruncate(fd, off_t(length))); }

#if defined(__linux__) && defined(FALLOC_FL_INSERT_RANGE) && defined(FALLOC_FL_COLLAPSE_RANGE)
int insertRange(Fd fd, uint64_t offset, uint64_t length) {
    return result(::fallocate(fd, FALLOC_FL_INSERT_RANGE, off_t(offset), off_t(length)));
}
int collapseRange(Fd fd, uint64_t offset, uint64_t length) {
    return result(::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, off_t(offset), off_t(length)));
}
#else
int insertRange(Fd, uint64_t, uint64_t) { return EOPNOTSUPP; }
int collapseRange(Fd, uint64_t, uint64_t) { return EOPNOTSUPP; }
#endif

// Walks from hole to hole and measures each up to the next data. With data in 0-4096 and
// 8192-12288 and a wanted length of 8192, the hole at 4096 is too short; the search goes on at
// 8192, finds the end of the file at 12288 and answers ENXIO. It moves the descriptor's file
// position, which the reads and writes in this layer do not use.
int findHole(Fd fd, uint64_t from, uint64_t length, uint64_t& at) {
#if defined(SEEK_HOLE) && defined(SEEK_DATA)
    for (off_t offset = off_t(from);;) {
        const off_t hole = ::lseek(fd, offset, SEEK_HOLE);
        // The end of the file counts as a hole, so this fails with ENXIO when the search starts at
        // or beyond the end.
        if (hole < 0) return errno;
        const off_t data = ::lseek(fd, hole, SEEK_DATA);
        if (data < 0 && errno != ENXIO) return errno;
        // No data after the hole: it runs to the end of the file.
        const off_t end = data < 0 ? ::lseek(fd, 0, SEEK_END) : data;
        if (end < 0) return errno;
        if (uint64_t(end - hole) >= length) {
            at = uint64_t(hole);
            return 0;
        }
        if (data < 0) return ENXIO;
        // Data begins after the hole just measured, so each round moves forward.
        offset = data;
    }
#else
    (void)fd, (void)from, (void)length, (void)at;
    return EOPNOTSUPP;
#endif
}

int rangeUnit(Fd fd, uint64_t& unit) {
#ifdef __linux__
    // Only the file systems known to open a file up; others are not asked (a refusal would come
    // only after the file was marked for it).
    constexpr unsigned long kExt4 = 0xEF53, kXfs = 0x58465342, kF2fs = 0xF2F52010;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return errno;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type != kExt4 && type != kXfs && type != kF2fs) return EOPNOTSUPP;
    unit = static_cast<uint64_t>(fs.f_bsize);
    // A unit of zero would be no use for rounding offsets and lengths, so it is refused here.
    return unit == 0 ? EINVAL : 0;
#else
    (void)fd;
    unit = 0;
    return EOPNOTSUPP;
#endif
}

void syncDirectoryOf(const std::filesystem::path& file) {
    // A bare name such as "a.bin" has no parent path and lies in the current directory.
    const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int tryLock(Fd fd, LockRange range) {
    // Zeroing the structure matters: locks on the open file description require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(range.offset);
    // A length of 0 is passed on as it is, and fcntl takes it as reaching to the end however far
    // the file grows.
    lock.l_len = off_t(range.length);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    // Systems may report a conflicting lock with either errno; callers see EAGAIN alone.
    return errno == EACCES ? EAGAIN : errno;
}

int copyOwnership(Fd from, Fd to) {
    // Owner first (a change of owner clears the set-id bits), then the mode, then the extended attributes.
    struct stat st {};
    if (::fstat(from, &st) != 0) return errno;
    if (::fchown(to, st.st_uid, st.st_gid) != 0) return errno;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    if (::fchmod(to, st.st_mode & 07777) != 0) return errno;
    return copyExtendedAttributes(from, to);
}

int replaceName(const std::filesystem::path& from, const std::filesystem::path& to) {
    return result(std::rename(from.c_str(), to.c_str()));
}

int exchangeNames(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Both names must exist, unlike in replaceName, where the target may be absent.
    return result(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

int removeName(const std::filesystem::path& path) { return result(::unlink(path.c_str())); }

void forEachName(const std::filesystem::path& directory, const std::function<void(const std::filesystem::path&)>& each) {
    // The directory is closed on leaving the function, also when `each` throws.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        // The name is copied into a path of its own, since the entry may be overwritten by the
        // next readdir. It comes without the directory in front.
        if (name != "." && name != "..") each(std::filesystem::path(name));
    }
}

ExclusiveUse::ExclusiveUse(Fd fd, std::chrono::milliseconds wait) : fd_(fd) {
    // The kernel tells the holder of a lease of every open with a signal: this one is
    // ignored unless a program asks for it, and once the owner is cleared nobody is told.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // A write lease is granted only while no other open of the file exists; EAGAIN means that
        // somebody still has it open.
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
            held_ = true;
            ::fcntl(fd, F_SETOWN, 0);
            return;
        }
        // Other errors: a file system or a file that takes no leases, a file of another owner.
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// May be called more than once: after the first call held_ is false, and the destructor's call
// does nothing. It uses fd_, so the descriptor must still be open.
void ExclusiveUse::release() {
    if (held_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
}

// While another open waits, the kernel reports the lease type it wants to reduce ours to, read or
// none, instead of the write lease. Without a lease the answer is false, which then proves
// nothing.
bool ExclusiveUse::openedMeanwhile() const { return held_ && ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }

Fd duplicateNamedFile(const char* named, const Status& file) {
    if (!named || !*named) return kNoFile;
    int fd = -1;
    const char* end = named + std::strlen(named);
    // The whole text must be one non-negative number: "7" passes, while "7x", " 7" and "-1" are
    // refused.
    if (auto [at, ec] = std::from_chars(named, end, fd); ec != std::errc() || at != end || fd < 0) return kNoFile;
    Status held;
    // The number may belong to a closed descriptor or to some other file, so it is compared with
    // the expected identity before use.
    if (status(fd, held) != 0 || !sameIdentity(held, file)) return kNoFile;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return kNoFile;
    // The duplicate shares the open file with the original, and with it locks and leases; closing
    // the duplicate leaves the original open. A failure gives -1, which is kNoFile.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace zem::wmf::files
