/*
 * Takes an exclusive lock on a file and publishes the descriptor that holds it in an environment
 * variable. The constructor goes through open, check, lock and a comparison of the locked file
 * with the one now under the name, and starts over when they differ. One deadline bounds all
 * rounds together, but a first attempt is made even with a wait of zero. The descriptor and the
 * variable last until the destructor.
 */
#include "host/edit_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/host_error.h"

namespace zemwma {
namespace {

constexpr off_t kHostEditLockOffset = off_t(1) << 62;
constexpr const char* kHostEditLockVariable = "ZEM_EDIT_LOCK_FD";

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
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        RefuseIfNotRegular(file);
        // Without blocking: a FIFO put in the file's place now is not waited on.
        fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0 && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            // Another editor is putting a new file in its place just now (it holds a lease): once more.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (fd_ < 0) throw HostError("cannot open " + file + " for writing: " + std::strerror(errno));
        struct stat info {};
        // fstat asks about the opened file itself, since another file may have taken the name
        // after the check above.
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd_);
            throw HostError(file + " is " + KindOf(info.st_mode) + ", not a regular file");
        }
        // An open file description lock requires l_pid to be 0, which the empty braces see to.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        // Starting at 0, this length covers bytes 0 to 2^62 inclusive; without the + 1 the host
        // byte itself would stay unlocked.
        lock.l_len = kHostEditLockOffset + 1;
        // The pauses run 1, 2, 4, 8, 16, 32 and then 50 milliseconds each.
        for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
            if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) break;
            // Saved at once, because the calls that follow may change errno.
            const int error = errno;
            if ((error != EAGAIN && error != EACCES && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd_);
                throw HostError(error == EAGAIN || error == EACCES
                                    ? file + " is being changed by another program; try again later"
                                    : "cannot lock " + file + ": " + std::strerror(error));
            }
            std::this_thread::sleep_for(pause);
        }
        // The edit waited for may have put a new file under the name: that one is locked then.
        struct stat byName {};
        if (::stat(file.c_str(), &byName) == 0 && byName.st_dev == info.st_dev && byName.st_ino == info.st_ino) break;
        ::close(fd_);
        fd_ = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            throw HostError(file + " is being changed by another program; try again later");
    }
    ::setenv(kHostEditLockVariable, std::to_string(fd_).c_str(), 1);
}

EditLock::~EditLock() {
    if (fd_ < 0) return;
    ::unsetenv(kHostEditLockVariable);
    ::close(fd_);
}

}  // namespace zemwma
