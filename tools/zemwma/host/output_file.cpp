/*
 * Writes output through a temporary file in the folder of the file to be replaced, so that the
 * closing rename stays in one directory. The constructor follows links to that file and leaves an
 * open descriptor for the caller to write to; Commit() is then called once. A non-negative fd_ and
 * a non-empty temporary_ mark what is still to be undone, and the destructor acts on both, so a
 * throw halfway through Commit() still removes the temporary file.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/host_error.h"

namespace zemwma {

namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // as the kernel follows them
constexpr int kMostTries = 64;

std::string ErrnoText(int error) { return std::strerror(error); }

// The end of the chain of symbolic links that starts at `target`; `target` itself when it is none.
fs::path EndOfLinks(const std::string& target) {
    fs::path path = target;
    // Forty links are followed and the last pass looks at what they lead to; a forty-first link,
    // or a loop, ends in ELOOP.
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat st {};
        // A name that does not exist also ends the chain, so a dangling link yields the file it
        // points to, which Commit() then creates.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code error;
        const fs::path link = fs::read_symlink(path, error);
        if (error) throw HostError(target + ": " + error.message());
        // A relative link counts from its own folder: /a/b pointing to c gives /a/c.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    throw HostError(target + ": " + ErrnoText(ELOOP));
}

std::string RandomTag() {
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        throw HostError(std::string("no random bytes for a temporary name: ") + ErrnoText(errno));
    char text[sizeof bytes * 2 + 1];
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : target_(target) {
    const fs::path replaced = EndOfLinks(target);
    replaced_ = replaced.string();
    const fs::path folder = replaced.parent_path().empty() ? fs::path(".") : replaced.parent_path();
    for (int tries = 0; tries < kMostTries; ++tries) {
        const fs::path candidate = folder / ("." + replaced.filename().string() + "." + RandomTag() + ".part");
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = candidate.string();
            return;
        }
        // Only a name already taken is worth another random tag; other errors would come back on
        // each try.
        if (errno != EEXIST) throw HostError(target + ": cannot make a file in " + folder.string() + ": " + ErrnoText(errno));
    }
    throw HostError(target + ": no free temporary name in " + folder.string());
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Commit() {
    if (::fsync(fd_) != 0) throw HostError(target_ + ": " + ErrnoText(errno));
    // Forgotten before the close, so that the destructor cannot close the same number again after
    // a failure.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw HostError(target_ + ": " + ErrnoText(errno));
    if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) throw HostError(target_ + ": " + ErrnoText(errno));
    temporary_.clear();
    // The rename itself made durable; a folder that cannot be synced keeps the file all the same.
    const fs::path folder = fs::path(replaced_).parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace zemwma
