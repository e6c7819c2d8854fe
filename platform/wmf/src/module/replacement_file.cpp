/*
 * Makes a file beside a target, locks it while it is filled, and moves it into the target's place.
 * create() tries an unnamed file first and falls back to a hidden name; name(), replace() and
 * exchange() accept either state. fd_ and path_ together say what the object still owns: a step
 * that gives one up empties it, so that discard() takes away just what is left.
 */
#include "module/replacement_file.h"

#include <cerrno>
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
    // The cleanup in rewrite_journal.cpp takes a name for one of ours only with exactly 12 letters
    // or digits here, so length and alphabet must match its check.
    std::string part(12, 'x');
    for (char& c : part) c = kAlphabet[source() % (sizeof kAlphabet - 1)];
    return part;
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept { *this = std::move(other); }

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, files::kNoFile);
        // Emptied, not just moved from, so that the other object's destructor cannot remove the
        // file handed over here.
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
        // A relative link counts from the directory that holds it: /a/b leading to c gives /a/c.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;  // a loop: creating beside it fails or the rename replaces the last link
}

std::string ReplacementFile::path() const {
    if (!path_.empty()) return files::displayName(path_);
    return "a new file in " + files::displayName(directory_);
}

std::filesystem::path ReplacementFile::candidate() const {
    std::filesystem::path name = stem_;
    name += randomPart();
    name += suffix_;
    return directory_ / name;
}

int ReplacementFile::create(const std::filesystem::path& target, unsigned mode, const std::string& suffix) {
    discard();
    directory_ = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // For /m/x.wmv the stem is ".x.wmv.", and candidate() then gives /m/.x.wmv.<random>.partial.
    stem_ = ".";
    stem_ += target.filename().native();
    stem_ += ".";
    suffix_ = suffix;
    if (files::createUnnamed(directory_, mode, fd_) != 0) {
        // File systems without unnamed files; other errors come again from the named create.
        fd_ = files::kNoFile;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::filesystem::path name = candidate();
            const int error = files::createNew(name, mode, fd_);
            if (error == 0) {
                path_ = std::move(name);
                break;
            }
            fd_ = files::kNoFile;
            // Just a name already taken is worth another draw.
            if (error != EEXIST) return error;
        }
        if (fd_ == files::kNoFile) return EEXIST;
    }
    // Without the lock, a cleanup by another process would take the file for a leftover and remove
    // it.
    if (int error = lockInUse(fd_)) {
        discard();
        return error;
    }
    return 0;
}

int ReplacementFile::name() {
    if (!path_.empty()) return 0;
    if (fd_ == files::kNoFile) return EBADF;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::filesystem::path name = candidate();
        const int error = files::linkUnnamed(fd_, name);
        if (error == 0) {
            path_ = std::move(name);
            syncDirectoryOf(path_);
            return 0;
        }
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int ReplacementFile::closeFile() {
    if (fd_ == files::kNoFile) return 0;
    // The field is emptied before the close, so even a failed close is not repeated by discard().
    return files::close(std::exchange(fd_, files::kNoFile));
}

int ReplacementFile::replace(const std::filesystem::path& target) {
    if (path_.empty()) {
        // A target that does not exist yet is given the file directly.
        const int error = fd_ != files::kNoFile ? files::linkUnnamed(fd_, target) : EBADF;
        if (error == 0) {
            syncDirectoryOf(target);
            return 0;
        }
        if (error != EEXIST) return error;
        // Linking cannot overwrite, so an existing target needs two steps: a hidden name first,
        // then the rename over it.
        if (int named = name()) return named;
    }
    if (int error = files::replaceName(path_, target)) return error;
    // From here the file belongs to the target's name; a path left set would have discard() act on
    // a name no longer ours.
    path_.clear();
    // The rename is what makes the new file durable under its name.
    syncDirectoryOf(target);
    return 0;
}

int ReplacementFile::exchange(const std::filesystem::path& target) {
    if (int error = name()) return error;
    // path_ keeps its text but now leads to the old file, while fd_ still refers to the new one.
    return files::exchangeNames(path_, target);
}

int ReplacementFile::removeNamed() {
    if (int error = files::removeName(path_)) return error;
    syncDirectoryOf(std::exchange(path_, {}));
    return 0;
}

std::string ReplacementFile::keep() {
    if (fd_ != files::kNoFile) {
        name();
        files::sync(fd_);
        files::close(std::exchange(fd_, files::kNoFile));
    }
    // Emptying path_ is what lets the file outlive this object.
    return files::displayName(std::exchange(path_, {}));
}

void ReplacementFile::discard() noexcept {
    if (fd_ != files::kNoFile) files::close(std::exchange(fd_, files::kNoFile));
    if (!path_.empty()) files::removeName(path_);
    path_.clear();
}

}  // namespace zem::wmf
