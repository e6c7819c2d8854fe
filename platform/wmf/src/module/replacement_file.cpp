#include "module/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "module/rewrite_journal.h"

namespace zem::wmf {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path walk
constexpr int kNameAttempts = 100;

std::string randomPart() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::string part(12, 'x');
    for (char& c : part) c = kAlphabet[source() % (sizeof kAlphabet - 1)];
    return part;
}

// Gives the open, unnamed file `fd` the name `path`. 0 or the errno (EEXIST for a name taken).
int linkUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // Without /proc the descriptor itself is linked, which needs the privilege to do so.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept { *this = std::move(other); }

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
        directory_ = std::move(other.directory_);
        stem_ = std::move(other.stem_);
        suffix_ = std::move(other.suffix_);
    }
    return *this;
}

std::filesystem::path ReplacementFile::resolveTarget(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) || ec) return path;
        std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;  // a loop: creating beside it fails or the rename replaces the last link
}

std::string ReplacementFile::path() const {
    if (!path_.empty()) return path_;
    return "a new file in " + directory_;
}

int ReplacementFile::create(const std::filesystem::path& target, mode_t mode, const std::string& suffix) {
    discard();
    directory_ = target.has_parent_path() ? target.parent_path().string() : ".";
    stem_ = "." + target.filename().string() + ".";
    suffix_ = suffix;
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0) {
        // File systems without unnamed files; other errors come again from the named create.
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string candidate = directory_ + "/" + stem_ + randomPart() + suffix_;
            fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                path_ = std::move(candidate);
                break;
            }
            if (errno != EEXIST) return errno;
        }
        if (fd_ < 0) return EEXIST;
    }
    if (int error = lockInUse(fd_)) {
        discard();
        return error;
    }
    return 0;
}

int ReplacementFile::name() {
    if (!path_.empty()) return 0;
    if (fd_ < 0) return EBADF;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = directory_ + "/" + stem_ + randomPart() + suffix_;
        const int error = linkUnnamed(fd_, candidate);
        if (error == 0) {
            path_ = std::move(candidate);
            syncDirectoryOf(path_);
            return 0;
        }
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int ReplacementFile::closeFile() {
    if (fd_ < 0) return 0;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

int ReplacementFile::replace(const std::filesystem::path& target) {
    if (path_.empty()) {
        // A target that does not exist yet is given the file directly.
        const int error = fd_ >= 0 ? linkUnnamed(fd_, target.string()) : EBADF;
        if (error == 0) {
            syncDirectoryOf(target);
            return 0;
        }
        if (error != EEXIST) return error;
        if (int named = name()) return named;
    }
    if (std::rename(path_.c_str(), target.c_str()) != 0) return errno;
    path_.clear();
    // The rename is what makes the new file durable under its name.
    syncDirectoryOf(target);
    return 0;
}

int ReplacementFile::exchange(const std::filesystem::path& target) {
    if (int error = name()) return error;
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) return errno;
    return 0;
}

int ReplacementFile::removeNamed() {
    if (::unlink(path_.c_str()) != 0) return errno;
    syncDirectoryOf(std::exchange(path_, {}));
    return 0;
}

std::string ReplacementFile::keep() {
    if (fd_ >= 0) {
        name();
        ::fsync(fd_);
        ::close(std::exchange(fd_, -1));
    }
    return std::exchange(path_, {});
}

void ReplacementFile::discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace zem::wmf
