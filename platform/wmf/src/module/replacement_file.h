// A file that is to take the place of a target: made in the target's directory,
// filled, and then put under the target's name in one step. Until then the target
// is untouched, and a replacement that is not put in place is removed again.
//
// Where the file system can, the file has no name at all while it is written (an
// unnamed temporary file): a process killed meanwhile leaves nothing behind. It is
// given a name beside the target only at the moment it takes the target's place.
// Elsewhere it is created under a hidden name nobody can predict
// (.NAME.<random>.partial), exclusively and never through a link. Either way the
// file is locked (a byte-range lock on its open file) for as long as this object
// holds it, so that a leftover of a killed process can be told from a file in use.
//
// A target that is a symbolic link is written through: the file the link leads
// to is replaced and the link stays, as writing to the link's name would do.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "file_layer/file_layer.h"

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
    // less the umask; `suffix` ends the name it has or is given (".partial").
    // 0 or the errno of the failure.
    int create(const std::filesystem::path& target, unsigned mode = 0666, const std::string& suffix = ".partial");
    files::Fd fd() const { return fd_; }
    // The file's name, or a description of the unnamed file, for messages.
    std::string path() const;
    // The file's name; empty while it has none.
    const std::filesystem::path& location() const { return path_; }
    bool created() const { return fd_ != files::kNoFile || !path_.empty(); }

    // Gives the unnamed file its hidden name beside the target (a named one keeps its
    // name) and makes the name durable. 0 or the errno.
    int name();
    // Closes the descriptor: after a replace, or to leave a named file until discard
    // (an unnamed file is gone with its descriptor). 0 or the errno.
    int closeFile();
    // Puts the file under `target`'s name, replacing what is there, and makes that
    // durable. 0 or the errno; on success the file belongs to its new name (an open
    // descriptor stays open).
    int replace(const std::filesystem::path& target);
    // Swaps the names of this file and `target` in one step: afterwards `target` names this
    // file and this object the old one. Swapping again puts both back. 0 or the errno
    // (EINVAL where the file system cannot swap names).
    int exchange(const std::filesystem::path& target);
    // Removes the file this object names (after an exchange: the old one) and makes the
    // directory durable. 0 or the errno.
    int removeNamed();
    // Hands the descriptor over to the caller, after a replace.
    files::Fd releaseFd() { return std::exchange(fd_, files::kNoFile); }
    // Names the file if it has no name, closes it and leaves it there; gives that name.
    std::string keep();
    // Closes and removes the file, if it is still ours.
    void discard() noexcept;

private:
    // A new hidden name beside the target.
    std::filesystem::path candidate() const;

    files::Fd fd_ = files::kNoFile;
    std::filesystem::path path_;       // empty while the file has no name
    std::filesystem::path directory_;  // where it is made and named
    std::filesystem::path stem_;       // ".NAME."
    std::filesystem::path suffix_;
};

}  // namespace zem::wmf
