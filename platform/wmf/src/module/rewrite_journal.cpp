#include "module/rewrite_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace zem::wmf {
namespace {

constexpr size_t kCopyBlockSize = 1u << 20;
constexpr uint64_t kWritebackStep = 8u << 20;
constexpr size_t kRandomPartSize = 12;

// The marker's identifier: no ASF object has it, so no reader takes the file for an ASF file.
constexpr std::array<uint8_t, 16> kMarkerId{0x7A, 0x45, 0x4D, 0x21, 0x52, 0x45, 0x57, 0x52, 0x49, 0x54, 0x45,
                                            0x2D, 0x4A, 0x52, 0x4E, 0x4C};

void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t littleEndian(std::span<const uint8_t> bytes) {
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

bool isRandomPart(std::string_view part) {
    return part.size() == kRandomPartSize &&
           std::all_of(part.begin(), part.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The inode a journal's name gives (.NAME.<random>.<inode>.journal), when it is one of ours for `stem`.
std::optional<ino_t> journalInode(std::string_view name, std::string_view stem) {
    constexpr std::string_view kSuffix = ".journal";
    if (!name.starts_with(stem) || !name.ends_with(kSuffix)) return std::nullopt;
    std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - kSuffix.size());
    if (middle.size() < kRandomPartSize + 2 || middle[kRandomPartSize] != '.' || !isRandomPart(middle.substr(0, kRandomPartSize)))
        return std::nullopt;
    ino_t inode = 0;
    for (char c : middle.substr(kRandomPartSize + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        inode = inode * 10 + ino_t(c - '0');
    }
    return inode;
}

bool isTemporaryName(std::string_view name, std::string_view stem) {
    constexpr std::string_view kSuffix = ".partial";
    return name.starts_with(stem) && name.ends_with(kSuffix) &&
           isRandomPart(name.substr(stem.size(), name.size() - stem.size() - kSuffix.size()));
}

// Takes the in-use lock of a file of ours without waiting. 0, or the errno (EAGAIN: held).
int tryLockInUse(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    return errno == EACCES ? EAGAIN : errno;
}

bool startsMarked(int fd) {
    std::array<uint8_t, kMarkerPrefixSize> prefix{};
    return readFully(fd, 0, prefix) && isMarkedIncomplete(prefix);
}

}  // namespace

bool readFully(int fd, uint64_t offset, std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size()) {
        ssize_t n = ::pread(fd, into.data() + done, into.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

int writeFully(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

// (A copy in the kernel, copy_file_range, measured slower than this on ext4.)
int copyRange(int from, uint64_t fromOffset, uint64_t length, int to, uint64_t toOffset,
              const std::function<int()>& beforeBlock) {
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(kCopyBlockSize, length)));
    uint64_t flushed = 0;
    for (uint64_t done = 0; done < length;) {
        // The disk is given what was written so far while the copy goes on, so that the sync
        // at the end has less left to wait for.
        if (done - flushed >= kWritebackStep) {
            ::sync_file_range(to, off_t(toOffset + flushed), off_t(done - flushed), SYNC_FILE_RANGE_WRITE);
            flushed = done;
        }
        if (beforeBlock)
            if (int fault = beforeBlock()) return fault;
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), length - done));
        ssize_t n = ::pread(from, buffer.data(), want, off_t(fromOffset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;  // shorter than it was a moment ago
        if (int error = writeFully(to, toOffset + done, std::span<const uint8_t>(buffer).first(size_t(n)))) return error;
        done += uint64_t(n);
    }
    return 0;
}

void syncDirectoryOf(const std::filesystem::path& file) {
    const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int lockInUse(int fd) {
    const int error = tryLockInUse(fd);
    return error == EAGAIN ? EBUSY : error;
}

bool isMarkedIncomplete(std::span<const uint8_t> firstBytes) {
    return firstBytes.size() >= kMarkerId.size() && std::equal(kMarkerId.begin(), kMarkerId.end(), firstBytes.begin());
}

int RewriteJournal::create(const std::filesystem::path& target, ino_t inode) {
    marker_.clear();
    return file_.create(target, 0600, "." + std::to_string(inode) + ".journal");
}

int RewriteJournal::mark(int fd) {
    std::error_code ec;
    std::string name = std::filesystem::absolute(file_.path(), ec).string();
    if (ec || name.size() > 0xFFFF) name = std::filesystem::path(file_.path()).filename().string();
    marker_.assign(kMarkerId.begin(), kMarkerId.end());
    putLittleEndian(marker_, kMarkerPrefixSize + name.size(), 8);
    putLittleEndian(marker_, name.size(), 2);
    marker_.insert(marker_.end(), name.begin(), name.end());
    if (int error = writeFully(fd, 0, marker_)) return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

namespace {

// Puts the content of `journal` back into `fd`: all but the marker's bytes, the length,
// and last the marker's bytes, each synced before the next. 0 or the errno.
int restore(int journal, int fd, uint64_t markerSize) {
    struct stat st {};
    if (::fstat(journal, &st) != 0) return errno;
    const uint64_t length = uint64_t(st.st_size);
    const uint64_t head = std::min(markerSize, length);
    if (int error = copyRange(journal, head, length - head, fd, head)) return error;
    if (::ftruncate(fd, off_t(length)) != 0) return errno;
    if (::fsync(fd) != 0) return errno;
    if (int error = copyRange(journal, 0, head, fd, 0)) return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

int RewriteJournal::restoreInto(int fd) const { return restore(file_.fd(), fd, marker_.size()); }

Recovery recoverInterruptedRewrite(const std::filesystem::path& file, std::string& message) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Recovery::NotMarked;  // the caller's own open says why
    std::array<uint8_t, kMarkerPrefixSize> prefix{};
    struct stat st {};
    if (!readFully(fd, 0, prefix) || !isMarkedIncomplete(prefix) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Recovery::NotMarked;
    }
    ::close(fd);
    const uint64_t markerSize = littleEndian(std::span(prefix).subspan(16, 8));
    const size_t nameLength = size_t(littleEndian(std::span(prefix).subspan(24, 2)));
    const std::string incomplete = file.string() + " was left incomplete by an interrupted rewrite";
    const int rw = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (rw < 0) {
        message = incomplete + " and cannot be put back here: " + std::strerror(errno);
        return Recovery::Failed;
    }
    std::string name(nameLength, '\0');
    if (markerSize != kMarkerPrefixSize + nameLength ||
        !readFully(rw, kMarkerPrefixSize, std::span(reinterpret_cast<uint8_t*>(name.data()), name.size()))) {
        ::close(rw);
        message = incomplete + ", and its marker is damaged";
        return Recovery::Failed;
    }
    std::filesystem::path journalPath(name);
    if (journalPath.is_relative()) journalPath = file.parent_path() / journalPath;
    // The journal's name starts with the name the rewrite was made through, which may be another link.
    const std::string journalName = journalPath.filename().string();
    std::optional<ino_t> inode;
    if (journalName.size() > kRandomPartSize + 12) {
        const size_t inodeDot = journalName.rfind('.', journalName.size() - std::string_view(".journal").size() - 1);
        if (inodeDot != std::string::npos && inodeDot > kRandomPartSize + 1)
            inode = journalInode(journalName, journalName.substr(0, inodeDot - kRandomPartSize));
    }
    const int journal = ::open(journalPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (journal < 0) {
        ::close(rw);
        message = incomplete + ", and its journal " + journalPath.string() + " cannot be opened: " + std::strerror(errno);
        return Recovery::Failed;
    }
    struct stat now {};
    ::fstat(rw, &now);
    Recovery result = Recovery::RolledBack;
    if (int error = tryLockInUse(journal); error == EAGAIN) {
        result = Recovery::InProgress;
        message = file.string() + " is being rewritten by another program";
    } else if (error) {
        result = Recovery::Failed;
        message = incomplete + ", and its journal cannot be locked: " + std::strerror(error);
    } else if (!inode || *inode != now.st_ino) {
        result = Recovery::Failed;
        message = incomplete + ", and " + journalPath.string() + " is not its journal";
    } else if (int failed = restore(journal, rw, markerSize)) {
        result = Recovery::Failed;
        message = incomplete + "; putting its old content back from " + journalPath.string() + " failed: " +
                  std::strerror(failed);
    } else {
        ::unlink(journalPath.c_str());
        syncDirectoryOf(journalPath);
    }
    ::close(journal);
    ::close(rw);
    return result;
}

void removeStaleLeftovers(const std::filesystem::path& target) {
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    const std::string stem = "." + target.filename().string() + ".";
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    // The file itself is looked at only when a journal of its name is found.
    std::optional<struct stat> targetStat;
    std::optional<bool> targetMarked;
    bool removed = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        const auto inode = journalInode(name, stem);
        if (!inode && !isTemporaryName(name, stem)) continue;
        if (inode) {
            // A journal only of this very file, and only when the file no longer needs it.
            if (!targetStat) {
                struct stat st {};
                if (::stat(target.c_str(), &st) != 0) continue;
                targetStat = st;
            }
            if (*inode != targetStat->st_ino) continue;
            if (!targetMarked) {
                const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                targetMarked = fd < 0 || startsMarked(fd);
                if (fd >= 0) ::close(fd);
            }
            if (*targetMarked) continue;
        }
        const std::filesystem::path path = directory / std::string(name);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {};
        struct stat byName {};
        // Held by a live process: in use. Otherwise removed, if the name still leads to it.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && tryLockInUse(fd) == 0 &&
            ::lstat(path.c_str(), &byName) == 0 && byName.st_ino == held.st_ino && byName.st_dev == held.st_dev)
            removed = ::unlink(path.c_str()) == 0 || removed;
        ::close(fd);
    }
    ::closedir(dir);
    if (removed) syncDirectoryOf(target);
}

}  // namespace zem::wmf
