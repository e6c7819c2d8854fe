// A file that is to take the place of a target: created beside it under a name
// nobody can predict, exclusively and never through a link, filled, and then
// renamed over the target in one step. Until then the target is untouched, and
// a replacement that is not put in place is removed again.
//
// A target that is a symbolic link is written through: the file the link leads
// to is replaced and the link stays, as writing to the link's name would do.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>

namespace zem::wmf {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ~ReplacementFile() { discard(); }

    // The file a write to `target` replaces: the target, or the end of its chain of links.
    static std::filesystem::path resolveTarget(const std::filesystem::path& target);

    // Creates the file in the directory of `target` (already resolved) with `mode`
    // less the umask. 0 or the errno of the failure.
    int create(const std::filesystem::path& target, mode_t mode = 0666);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool created() const { return !path_.empty(); }

    // Closes the descriptor (the file stays until replace or discard). 0 or the errno.
    int closeFile();
    // Renames the file over `target` and makes the rename durable. 0 or the errno;
    // on success the file belongs to its new name (an open descriptor stays open).
    int replace(const std::filesystem::path& target);
    // Swaps the names of this file and `target` in one step: afterwards `target` names this
    // file and this object the old one. Swapping again puts both back. 0 or the errno
    // (EINVAL where the file system cannot swap names).
    int exchange(const std::filesystem::path& target);
    // Removes the file this object names (after an exchange: the old one) and makes the
    // directory durable. 0 or the errno.
    int removeNamed();
    // Hands the descriptor over to the caller, after a replace.
    int releaseFd() { return std::exchange(fd_, -1); }
    // Closes the file and leaves it where it is, under the name it has; gives that name.
    std::string keep();
    // Closes and removes the file, if it is still ours.
    void discard() noexcept;

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace zem::wmf
