#include "module/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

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

void syncDirectoryOf(const std::filesystem::path& file) {
    const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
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

int ReplacementFile::create(const std::filesystem::path& target, mode_t mode) {
    discard();
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    const std::string stem = "." + target.filename().string() + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = (directory / (stem + randomPart() + ".partial")).string();
        fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            path_ = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int ReplacementFile::closeFile() {
    if (fd_ < 0) return 0;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

int ReplacementFile::replace(const std::filesystem::path& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return errno;
    path_.clear();
    // The rename is what makes the new file durable under its name.
    syncDirectoryOf(target);
    return 0;
}

int ReplacementFile::exchange(const std::filesystem::path& target) {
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
