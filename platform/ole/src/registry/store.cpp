#include "registry/store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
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

// How long a writer waits for another process to finish its change before giving up.
constexpr auto kLockWait = std::chrono::seconds(60);

// The lock lives on a side file: the registry file itself is replaced by
// rename on every change, so a lock on it would guard the wrong inode.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    // The exclusive lock, polled so that a holder that never lets go gives a clear failure
    // instead of a process that hangs.
    LSTATUS Acquire(const std::string& registryPath);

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
    std::shared_ptr<Key> root;  // never changed while here
};

// The last content this process read or wrote, reused while the file is unchanged. It lives
// until the process ends: freeing a large tree at exit would only cost time.
std::mutex g_cacheMutex;
Cache& g_cache = *new Cache;
// One writer per process at a time; the file lock keeps other processes in line.
std::mutex g_writerMutex;
std::string g_lastPrinted;
std::mutex g_printMutex;

// The changes a thread has begun and not yet ended.
struct Changes {
    std::unique_lock<std::mutex> writer;  // released last
    FileLock lock;
    std::string path;
    int depth = 0;
    bool existed = false;
    FileIdentity identity;
    std::shared_ptr<Key> root;  // as read at the start, then this thread's alone from the first change on
    bool owned = false;         // root is out of the cache and changed in place
    bool touched = false;       // a change succeeded
    bool changed = false;       // and the content differs
};
thread_local std::unique_ptr<Changes> t_changes;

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

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

LSTATUS NotRegular(const std::string& path, mode_t mode, const char* what) {
    return Fail(ERROR_BADDB, path + ": the " + what + " is " + KindOf(mode) + ", not a regular file");
}

LSTATUS FileLock::Acquire(const std::string& registryPath) {
    const std::string lockPath = registryPath + ".lock";
    struct stat st {};
    if (::stat(lockPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotRegular(lockPath, st.st_mode, "registry lock");
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) return FailErrno(ERROR_CANTWRITE, lockPath, "cannot open the registry lock");
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return NotRegular(lockPath, st.st_mode, "registry lock");
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return ERROR_SUCCESS;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            fd_ = -1;
            return Fail(ERROR_CANTWRITE, lockPath + ": another process has held the registry lock for " +
                                             std::to_string(kLockWait.count()) + " s");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    LSTATUS status = FailErrno(ERROR_CANTWRITE, lockPath, "cannot lock the registry");
    ::close(fd_);
    fd_ = -1;
    return status;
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
    std::shared_ptr<Key> root;
};

// Fills `bytes` from the file, shortening it when the file ends first. False on a read error.
bool ReadAll(int fd, std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

// Reads and parses the file; the caller holds g_cacheMutex. Nothing but a regular file is
// opened: a FIFO would wait for a writer, a device could change by being opened.
LSTATUS Load(const std::string& path, bool useCache, Loaded& out) {
    struct stat byName {};
    if (::stat(path.c_str(), &byName) == 0 && !S_ISREG(byName.st_mode))
        return NotRegular(path, byName.st_mode, "registry file");
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            out = Loaded{false, {}, std::make_shared<Key>()};
            return ERROR_SUCCESS;
        }
        return FailErrno(ERROR_CANTREAD, path, "cannot open the registry file");
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return FailErrno(ERROR_CANTREAD, path, "cannot stat the registry file");
    if (!S_ISREG(st.st_mode)) return NotRegular(path, st.st_mode, "registry file");
    FileIdentity identity = IdentityOf(st);
    if (useCache && g_cache.exists && g_cache.path == path && g_cache.identity == identity) {
        out = Loaded{true, identity, g_cache.root};
        return ERROR_SUCCESS;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize)
        return Fail(ERROR_BADDB, path + ":1: the file is larger than 64 MiB");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    if (!ReadAll(fd.get(), bytes)) return FailErrno(ERROR_CANTREAD, path, "cannot read the registry file");
    ParseError error;
    std::shared_ptr<Key> root = ParseRegFile(bytes.data(), bytes.size(), error);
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

// Whether the file's content is `bytes`.
bool FileHolds(const std::string& path, const std::vector<uint8_t>& bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != bytes.size()) return false;
    std::vector<uint8_t> content(bytes.size());
    return ReadAll(fd.get(), content) && content == bytes;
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

namespace {

// The folder this platform library was loaded from.
std::string OwnFolder() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A build folder: the products sit in its bin/ beside the build's CMakeCache.txt.
std::string BuildFolderOf(const std::string& folder) {
    if (folder.empty()) return {};
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || folder.compare(slash, std::string::npos, "/bin") != 0) return {};
    std::string build = slash == 0 ? std::string("/") : folder.substr(0, slash);
    struct stat st {};
    return ::stat((build + "/CMakeCache.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode) ? build : std::string();
}

}  // namespace

std::string RegistryFilePath() {
    if (const char* file = std::getenv("ZEM_REGISTRY_FILE"); file && *file) return file;
    // Each build folder keeps its own rows, so that the modules of one checkout never serve
    // another's programs; an installed copy uses the user's registry.
    // Where this library lives does not change while the process runs: looked up once.
    static const std::string build = BuildFolderOf(OwnFolder());
    if (!build.empty()) return build + "/registry.reg";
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
    if (const Changes* changes = t_changes.get()) {
        root = changes->root;
        return ERROR_SUCCESS;
    }
    std::string path = RegistryFilePath();
    std::lock_guard guard(g_cacheMutex);
    Loaded loaded;
    LSTATUS status = Load(path, true, loaded);
    if (status == ERROR_SUCCESS) root = std::move(loaded.root);
    return status;
}

LSTATUS BeginChanges() {
    if (t_changes) {
        ++t_changes->depth;
        return ERROR_SUCCESS;
    }
    auto changes = std::make_unique<Changes>();
    changes->path = RegistryFilePath();
    changes->writer = std::unique_lock(g_writerMutex);
    if (!MakeDirectories(changes->path))
        return FailErrno(ERROR_CANTWRITE, changes->path, "cannot create the registry folder");
    if (LSTATUS status = changes->lock.Acquire(changes->path); status != ERROR_SUCCESS) return status;
    // The changes are made to what is on disk now, not to what this process saw last.
    Loaded loaded;
    {
        std::lock_guard guard(g_cacheMutex);
        if (LSTATUS status = Load(changes->path, true, loaded); status != ERROR_SUCCESS) return status;
    }
    changes->existed = loaded.exists;
    changes->identity = loaded.identity;
    changes->root = std::move(loaded.root);
    changes->depth = 1;
    t_changes = std::move(changes);
    return ERROR_SUCCESS;
}

LSTATUS EndChanges(bool keep) {
    if (!t_changes) return ERROR_INVALID_HANDLE;
    if (--t_changes->depth > 0) return ERROR_SUCCESS;
    std::unique_ptr<Changes> changes = std::move(t_changes);
    // Like a single change, the first one makes the file even when it changes nothing.
    const bool write = keep && (changes->changed || (changes->touched && !changes->existed));
    if (!write) {
        // A tree changed in place and dropped is not the file's content any more; an unchanged
        // one still is.
        if (changes->owned && !changes->changed && changes->existed) {
            std::lock_guard guard(g_cacheMutex);
            g_cache = Cache{changes->path, true, changes->identity, std::move(changes->root)};
        }
        return ERROR_SUCCESS;
    }
    const std::vector<uint8_t> bytes = RenderRegFile(*changes->root);
    FileIdentity identity = changes->identity;
    // Changes that undo each other (a key deleted and written again as it was) leave the file alone.
    if (!changes->existed || !FileHolds(changes->path, bytes)) {
        if (LSTATUS status = Replace(changes->path, bytes, identity); status != ERROR_SUCCESS) return status;
    }
    std::lock_guard guard(g_cacheMutex);
    g_cache = Cache{changes->path, true, identity, std::move(changes->root)};
    return ERROR_SUCCESS;
}

LSTATUS ModifyRegistry(const std::function<LSTATUS(Key& root, bool& changed)>& change) {
    if (Changes* changes = t_changes.get()) {
        if (!changes->owned) {
            // The group works on its own copy: readers of other threads may still be walking the
            // tree they were handed from the cache without holding a count on it.
            std::lock_guard guard(g_cacheMutex);
            if (g_cache.root == changes->root) g_cache = Cache{};
            changes->root = changes->root->Clone();
            changes->owned = true;
        }
        bool changed = false;
        LSTATUS status = change(*changes->root, changed);
        if (status == ERROR_SUCCESS) changes->touched = true;
        changes->changed = changes->changed || changed;
        return status;
    }
    if (LSTATUS status = BeginChanges(); status != ERROR_SUCCESS) return status;
    LSTATUS status = ERROR_SUCCESS;
    try {
        status = ModifyRegistry(change);
    } catch (...) {
        // A change cut short (its memory ran out) is dropped whole, and the thread is out of the
        // group it opened: the file and the next call see the registry as it was.
        EndChanges(false);
        throw;
    }
    LSTATUS ended = EndChanges(status == ERROR_SUCCESS);
    return status != ERROR_SUCCESS ? status : ended;
}

const char* LastRegistryErrorText() { return t_lastError.c_str(); }

}  // namespace zem::ole::reg
