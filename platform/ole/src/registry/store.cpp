#include "registry/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "registry/reg_format.h"

namespace zem::ole::reg {

namespace {

thread_local std::string t_lastError;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The lock lives on a side file: the registry file itself is replaced by
// rename on every change, so a lock on it would guard the wrong inode.
class FileLock {
public:
    FileLock(const std::string& registryPath, bool exclusive) {
        std::string lockPath = registryPath + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        int rc;
        do rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Cache {
    std::string path;
    bool exists = false;
    FileIdentity identity;
    std::shared_ptr<const Key> root;
};

// One process-wide cache; the mutex also keeps this process's own writers in line.
std::mutex g_mutex;
Cache g_cache;
std::string g_lastPrinted;
std::mutex g_printMutex;

LSTATUS Fail(LSTATUS status, std::string text) {
    {
        std::lock_guard lock(g_printMutex);
        if (text != g_lastPrinted) {
            std::fprintf(stderr, "%s\n", text.c_str());
            g_lastPrinted = text;
        }
    }
    t_lastError = std::move(text);
    return status;
}

LSTATUS FailErrno(LSTATUS status, const std::string& path, const char* doing) {
    return Fail(status, path + ": " + doing + ": " + std::strerror(errno));
}

bool MakeDirectories(const std::string& filePath) {
    size_t slash = filePath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return true;
    std::string dir = filePath.substr(0, slash);
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

struct Loaded {
    bool exists = false;
    FileIdentity identity;
    std::shared_ptr<const Key> root;
};

// Reads and parses the file; the caller holds a lock on it.
LSTATUS Load(const std::string& path, bool useCache, Loaded& out) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            out = Loaded{false, {}, std::make_shared<Key>()};
            return ERROR_SUCCESS;
        }
        return FailErrno(ERROR_CANTREAD, path, "cannot open the registry file");
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return FailErrno(ERROR_CANTREAD, path, "cannot stat the registry file");
    FileIdentity identity = IdentityOf(st);
    if (useCache && g_cache.exists && g_cache.path == path && g_cache.identity == identity) {
        out = Loaded{true, identity, g_cache.root};
        return ERROR_SUCCESS;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize)
        return Fail(ERROR_BADDB, path + ":1: the file is larger than 64 MiB");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailErrno(ERROR_CANTREAD, path, "cannot read the registry file");
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    ParseError error;
    std::shared_ptr<const Key> root = ParseRegFile(bytes.data(), bytes.size(), error);
    if (!root) return Fail(ERROR_BADDB, path + ":" + std::to_string(error.line) + ": " + error.what);
    out = Loaded{true, identity, std::move(root)};
    g_cache = Cache{path, true, identity, out.root};
    return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

LSTATUS Replace(const std::string& path, const std::vector<uint8_t>& bytes, FileIdentity& identity) {
    std::string temp = path + ".new-" + std::to_string(::getpid());
    {
        FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd.valid()) return FailErrno(ERROR_CANTWRITE, temp, "cannot create the new registry file");
        if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
            LSTATUS status = FailErrno(ERROR_CANTWRITE, temp, "cannot write the new registry file");
            ::unlink(temp.c_str());
            return status;
        }
        struct stat st;
        if (::fstat(fd.get(), &st) == 0) identity = IdentityOf(st);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        LSTATUS status = FailErrno(ERROR_CANTWRITE, path, "cannot replace the registry file");
        ::unlink(temp.c_str());
        return status;
    }
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.valid()) ::fsync(dirFd.get());
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFilePath() {
    if (const char* file = std::getenv("ZEM_REGISTRY_FILE"); file && *file) return file;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/zemwma/registry.reg";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home + "/.local/share/zemwma/registry.reg";
}

LSTATUS ReadRegistry(std::shared_ptr<const Key>& root) {
    std::string path = RegistryFilePath();
    std::lock_guard guard(g_mutex);
    // Without a lock file (a folder not made yet, or not writable) the read goes ahead:
    // every change replaces the file whole, so a reader never sees half of one.
    FileLock lock(path, false);
    Loaded loaded;
    LSTATUS status = Load(path, true, loaded);
    if (status == ERROR_SUCCESS) root = std::move(loaded.root);
    return status;
}

LSTATUS ModifyRegistry(const std::function<LSTATUS(Key& root)>& change) {
    std::string path = RegistryFilePath();
    std::lock_guard guard(g_mutex);
    if (!MakeDirectories(path)) return FailErrno(ERROR_CANTWRITE, path, "cannot create the registry folder");
    FileLock lock(path, true);
    if (!lock.held()) return FailErrno(ERROR_CANTWRITE, path + ".lock", "cannot lock the registry");
    // The change is applied to what is on disk now, not to what this process saw last.
    Loaded loaded;
    LSTATUS status = Load(path, true, loaded);
    if (status != ERROR_SUCCESS) return status;
    std::vector<uint8_t> before = RenderRegFile(*loaded.root);
    ParseError ignored;
    std::shared_ptr<Key> root = ParseRegFile(before.data(), before.size(), ignored);
    status = change(*root);
    if (status != ERROR_SUCCESS) return status;
    std::vector<uint8_t> after = RenderRegFile(*root);
    if (loaded.exists && after == before) return ERROR_SUCCESS;
    FileIdentity identity;
    status = Replace(path, after, identity);
    if (status != ERROR_SUCCESS) return status;
    g_cache = Cache{path, true, identity, std::move(root)};
    return ERROR_SUCCESS;
}

const char* LastRegistryErrorText() { return t_lastError.c_str(); }

}  // namespace zem::ole::reg
