/*
 * Checks input and output paths and words the reasons for refusing them. The Refuse and Require
 * functions throw, but stay silent when stat fails, as it does for a missing file. The Why
 * functions return a reason instead, empty when they find nothing wrong, which WithReason can
 * append to a message. Each result holds for one moment: the file system may change between a
 * check and the use of the path.
 */
#include "host/files.h"

#include "host/sound_library.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/host_error.h"
#include "runtime/asf_signature.h"

namespace zemwma {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// "a directory", "a FIFO (named pipe)", ...; empty for a regular file.
std::string KindOf(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A bare song.wma has no parent and gives the current folder; out/song.wma gives out.
std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Owns one descriptor and closes it on each return path of WhyUnreadable; copying is deleted so
// that it is not closed twice. A failed open is held as a negative number.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void RefuseSpecialInput(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (const std::string kind = KindOf(st.st_mode); !kind.empty())
        throw HostError(path + " is " + kind + ", not a file");
}

void RequireOutputTarget(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // a new file, or a link to one yet to be made
    if (const std::string kind = KindOf(st.st_mode); !kind.empty())
        throw HostError(path + " is " + kind + "; the output must be a file");
}

void RefuseOutputOverInput(const std::string& input, const std::string& output) {
    // stat follows links, and device plus inode identify a file whatever its path, so hard and
    // symbolic links to the input are caught too. An output that does not exist yet cannot be the
    // input.
    struct stat in {}, out {};
    if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw UsageError("the output " + output + " is the input " + input +
                         (output == input ? std::string() : " (the same file by another name or link)") +
                         "; choose another output");
}

std::string WhyUnreadable(const std::string& path) {
    // O_NONBLOCK: a FIFO put there since does not stop the run.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return ErrnoText(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return ErrnoText(errno);
    if (const std::string kind = KindOf(st.st_mode); !kind.empty()) return "it is " + kind;
    if (st.st_size == 0) return "the file is empty";
    std::array<uint8_t, 16> first{};
    const ssize_t got = ::pread(fd.get(), first.data(), first.size(), 0);
    if (got < 0) return ErrnoText(errno);
    // A short read counts as a mismatch: a 10-byte file fills 10 of the 16 bytes and is refused
    // before the signature is compared.
    if (static_cast<size_t>(got) < first.size() || !zem::runtime::IsAsfSignature(first))
        return "not an ASF file (it does not begin with the ASF header object)";
    return {};
}

std::string WhyUnwritable(const std::string& path) {
    const std::string folder = FolderOf(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + ": " + ErrnoText(errno);
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    // A missing file is no obstacle by itself; the folder's rights and space then decide.
    if (::stat(path.c_str(), &st) == 0) {
        if (const std::string kind = KindOf(st.st_mode); !kind.empty()) return "it is " + kind;
        if (::access(path.c_str(), W_OK) != 0) return ErrnoText(errno);
    }
    // A new file, and a header rewrite's new copy, are made in the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + ": " + ErrnoText(errno);
    struct statvfs fs {};
    // f_bavail counts the blocks open to ordinary users, so blocks reserved for root do not hide a
    // full disk. A failing statvfs is not held against the path.
    if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) return ErrnoText(ENOSPC);
    return {};
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The code page of this system is UTF-8: every name is spelt.
std::string NameInCodePage(const std::string& path) { return path; }

std::string WithReason(const std::string& what, const std::string& reason) {
    return reason.empty() ? what : what + ": " + reason;
}

std::string CannotRead(const std::string& path) {
    if (::access(path.c_str(), R_OK) != 0) return "cannot read " + path + ": " + std::strerror(errno);
    // With a null handle libsndfile reports the error of its last failed open, so this has to run
    // right after one, before another libsndfile call.
    return "cannot read " + path + ": " + snd::sf_strerror(nullptr);
}

}  // namespace zemwma
