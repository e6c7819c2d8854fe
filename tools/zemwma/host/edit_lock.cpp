#include "host/edit_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "host/host_error.h"

namespace zemwma {
namespace {

constexpr off_t kHostEditLockOffset = off_t(1) << 62;

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

void RefuseIfNotRegular(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw HostError(file + " is " + KindOf(info.st_mode) + ", not a regular file");
}

EditLock::EditLock(const std::string& file, std::chrono::milliseconds wait) {
    RefuseIfNotRegular(file);
    // Without blocking: a FIFO put in the file's place now is not waited on.
    fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw HostError("cannot open " + file + " for writing: " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw HostError(file + " is " + KindOf(info.st_mode) + ", not a regular file");
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHostEditLockOffset;
    lock.l_len = 1;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) return;
        const int error = errno;
        if ((error != EAGAIN && error != EACCES && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            throw HostError(error == EAGAIN || error == EACCES
                                ? file + " is being changed by another program; try again later"
                                : "cannot lock " + file + ": " + std::strerror(error));
        }
        std::this_thread::sleep_for(pause);
    }
}

EditLock::~EditLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zemwma
