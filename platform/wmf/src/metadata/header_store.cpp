#include "metadata/header_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "module/replacement_file.h"
#include "module/rewrite_journal.h"
#include "zem/asf/data_object.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::wmf {
namespace {

constexpr size_t kCopyBlockSize = 1u << 20;
// How often a rewrite swaps the names again after a program opened the old file during the swap.
constexpr int kSwapAttempts = 3;

std::mutex g_hookMutex;
FlushFaultHook g_hook;

// The errno a test wants this step to fail with, or 0.
int injectedFault(FlushStep step) {
    std::lock_guard lock(g_hookMutex);
    return g_hook ? g_hook(step) : 0;
}

// While a file's content is replaced, nobody else may have it open: a program that
// opened it and writes only later would write into the old file once the new one has
// its name, or have what it appended cut off by a rewrite in place. A write lease
// proves that nobody has the file open, and makes whoever opens it in the meantime
// wait in the open until it is given back. A file that others keep open is waited for
// up to two seconds; after that it is replaced as before, checked once more to be unchanged.
class ExclusiveUse {
public:
    static constexpr std::chrono::milliseconds kWait{2000};

    explicit ExclusiveUse(int fd) : fd_(fd) {
        // The kernel tells the holder of a lease of every open with a signal: this one is
        // ignored unless a program asks for it, and once the owner is cleared nobody is told.
        if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
                held_ = true;
                ::fcntl(fd, F_SETOWN, 0);
                return;
            }
            // Other errors: a file system or a file that takes no leases, a file of another owner.
            if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ExclusiveUse() { release(); }
    // Gives the lease back (before the descriptor is closed: it may share its open file with the host's).
    void release() {
        if (held_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        held_ = false;
    }
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;

    bool held() const { return held_; }
    // Another program has begun to open the file since the lease was taken.
    bool openedMeanwhile() const { return held_ && ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }

private:
    int fd_;
    bool held_ = false;
};

std::string describe(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

constexpr std::chrono::milliseconds kDefaultEditLockWait{10'000};
std::atomic<std::chrono::milliseconds::rep> g_editLockWait{kDefaultEditLockWait.count()};

// The bytes a store locks: all a file can hold, short of the host's byte.
constexpr off_t kEditLockLength = kHostEditLockOffset;

// 0 once the lock is held, EWOULDBLOCK when another holder kept it past `deadline`, or the errno.
int lockForEdit(int fd, std::chrono::steady_clock::time_point deadline) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = kEditLockLength;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(pause);
    }
}

// A duplicate of the descriptor the host of this process named for its edit lock, when
// it holds `file` open for reading and writing; else -1.
int hostDescriptorFor(const struct stat& file) {
    const char* named = std::getenv(kHostEditLockVariable);
    if (!named || !*named) return -1;
    int fd = -1;
    const char* end = named + std::strlen(named);
    if (auto [at, ec] = std::from_chars(named, end, fd); ec != std::errc() || at != end || fd < 0) return -1;
    struct stat held {};
    if (::fstat(fd, &held) != 0 || held.st_dev != file.st_dev || held.st_ino != file.st_ino) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return -1;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A header is stored only when the reader parses it back to what was rendered, so that no
// flush leaves a file the runtime itself could not open.
std::optional<FlushError> unlessReadBack(const std::vector<uint8_t>& bytes) {
    auto parsed = asf::Header::parse(bytes);
    if (!parsed) return FlushError{FlushProblem::Unreadable, "the new header does not read back: " + parsed.error().message};
    if (parsed->render() != bytes)
        return FlushError{FlushProblem::Unreadable, "the new header reads back as another header"};
    return std::nullopt;
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Gives `to` every extended attribute of `from`. 0, or the errno of the first that could not be copied.
int copyExtendedAttributes(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    std::vector<char> names(size_t(size) + 1, 0);
    size = ::flistxattr(from, names.data(), names.size() - 1);
    if (size < 0) return errno;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) return errno;
        value.resize(size_t(length));
        length = ::fgetxattr(from, name, value.data(), value.size());
        if (length < 0) return errno;
        if (::fsetxattr(to, name, value.data(), size_t(length), 0) != 0) return errno;
    }
    return 0;
}

// Asks the test hook about `step` before each block of a copy.
std::function<int()> eachBlock(FlushStep step) {
    return [step] { return injectedFault(step); };
}

}  // namespace

void setEditLockWait(std::chrono::milliseconds wait) { g_editLockWait = wait.count(); }

bool padToSize(asf::Header& header, uint64_t size) {
    // The padding stays where the file's writer put it: at the top level, or else inside the Header Extension.
    auto* extension = header.find<asf::HeaderExtension>();
    auto* nested = extension ? extension->find<asf::Padding>() : nullptr;
    if (header.find<asf::Padding>() || !nested) return header.padTo(size) && header.render().size() == size;
    const uint64_t current = header.render().size();
    if (size < current && current - size > nested->bytes.size()) return false;
    nested->bytes.resize(size_t(nested->bytes.size() + size - current), 0);
    return header.render().size() == size;
}

void setFlushFaultHook(FlushFaultHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

std::variant<HeaderStore, OpenError> HeaderStore::open(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_editLockWait.load());
    HeaderStore store;
    bool adoptHost = true;  // until the host's file turns out to be no longer the one named
    for (;;) {
        std::error_code ec;
        auto resolved = std::filesystem::canonical(path, ec);
        if (ec) return OpenError{OpenProblem::NotFound, "cannot find " + path.string() + ": " + ec.message()};
        // Nothing but a regular file is opened: a FIFO or a device could hold the caller or change by being opened.
        struct stat byName {};
        if (::stat(resolved.c_str(), &byName) != 0)
            return OpenError{OpenProblem::NotFound, describe("cannot find " + path.string(), errno)};
        if (!S_ISREG(byName.st_mode))
            return OpenError{OpenProblem::NoAccess, path.string() + " is " + kindOf(byName.st_mode) + ", not a regular file"};

        store.closeFile();
        store.path_ = resolved;
        const int host = adoptHost ? hostDescriptorFor(byName) : -1;
        store.fd_ = host >= 0 ? host : ::open(resolved.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (store.fd_ < 0 && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            // Another editor is putting a new file in its place just now (it holds a lease).
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (store.fd_ < 0) {
            int error = errno;
            auto problem = error == ENOENT ? OpenProblem::NotFound
                           : (error == EACCES || error == EROFS || error == EPERM || error == EISDIR || error == ETXTBSY)
                               ? OpenProblem::NoAccess
                               : OpenProblem::ReadError;
            return OpenError{problem, describe("cannot open " + path.string() + " for writing", error)};
        }
        if (int error = lockForEdit(store.fd_, deadline)) {
            if (error == EWOULDBLOCK)
                return OpenError{OpenProblem::InUse, path.string() + " is being edited by another program"};
            return OpenError{OpenProblem::ReadError, describe("cannot lock " + path.string(), error)};
        }
        // What the file is now that nobody else edits it.
        if (::fstat(store.fd_, &store.opened_) != 0 || !S_ISREG(store.opened_.st_mode))
            return OpenError{OpenProblem::NoAccess, path.string() + " is " + kindOf(store.opened_.st_mode) + ", not a regular file"};
        // The editor waited for may have put a new file under the name: that one is edited then.
        if (::stat(resolved.c_str(), &byName) == 0 && sameInode(byName, store.opened_)) break;
        if (host >= 0) adoptHost = false;
        if (std::chrono::steady_clock::now() >= deadline)
            return OpenError{OpenProblem::InUse, path.string() + " is being edited by another program"};
    }

    std::array<uint8_t, asf::Header::kPreambleSize> preamble{};
    if (!readFully(store.fd_, 0, preamble)) return OpenError{OpenProblem::NotAsf, path.string() + " is too short for an ASF header"};
    // A rewrite that was killed is rolled back first, from its journal.
    if (isMarkedIncomplete(preamble)) {
        std::string message;
        switch (recoverInterruptedRewrite(store.path_, message)) {
            case Recovery::NotMarked:
            case Recovery::RolledBack: break;
            case Recovery::InProgress: return OpenError{OpenProblem::InUse, message};
            case Recovery::Failed: return OpenError{OpenProblem::NotAsf, message};
        }
        if (::fstat(store.fd_, &store.opened_) != 0 || !readFully(store.fd_, 0, preamble))
            return OpenError{OpenProblem::ReadError, describe("cannot read " + path.string(), errno)};
    }
    // And what killed edits or encodes of this file left beside it goes.
    removeStaleLeftovers(store.path_);
    auto size = asf::Header::declaredSize(preamble);
    if (!size) return OpenError{OpenProblem::NotAsf, size.error().message};
    // A Header object whose size disagrees with its objects is read, as the reader reads it, by
    // its objects; the header written back has its true size.
    const uint64_t fileSize = uint64_t(store.opened_.st_size);
    auto readAt = [&](uint64_t offset, std::span<uint8_t> into) { return readFully(store.fd_, offset, into); };
    if (auto counted = asf::Header::endByObjects(preamble, std::min<uint64_t>(fileSize, kMaxHeaderSize + 50), readAt);
        counted && *counted != *size) {
        std::array<uint8_t, 16> id{};
        if (*size + id.size() > fileSize || !readAt(*size, id) || asf::ByteReader(id).guid() != asf::guids::kData)
            size = *counted;
    }
    if (*size > kMaxHeaderSize || *size > fileSize)
        return OpenError{OpenProblem::NotAsf, "header of " + std::to_string(*size) + " bytes does not fit in the file"};
    store.originalHeader_.resize(size_t(*size));
    if (!readFully(store.fd_, 0, store.originalHeader_))
        return OpenError{OpenProblem::ReadError, "cannot read the header of " + path.string()};
    for (int i = 0; i < 8; ++i) store.originalHeader_[16 + size_t(i)] = uint8_t(*size >> (8 * i));
    auto header = asf::Header::parse(store.originalHeader_);
    if (!header) return OpenError{OpenProblem::NotAsf, header.error().message};
    store.header_ = std::move(*header);

    store.readDataLayout();
    return store;
}

// Only to place new markers at their packets: the packet size and the first Simple Index,
// read through the store's own descriptor as the reader finds them. A file without usable
// data has neither.
void HeaderStore::readDataLayout() {
    const asf::ReaderOptions limits;
    const uint64_t fileSize = uint64_t(opened_.st_size);
    const uint64_t headerSize = originalHeader_.size();
    std::array<uint8_t, asf::DataObjectHeader::kSize> dataBytes{};
    if (fileSize - headerSize < dataBytes.size() || !readFully(fd_, headerSize, dataBytes)) return;
    auto data = asf::DataObjectHeader::parse(dataBytes);
    const auto* properties = header_.find<asf::FileProperties>();
    if (!data || !properties || properties->minPacketSize != properties->maxPacketSize ||
        properties->maxPacketSize == 0 || properties->maxPacketSize > limits.maxPacketSize)
        return;
    packetSize_ = properties->maxPacketSize;
    if (data->objectSize < asf::DataObjectHeader::kSize || properties->isBroadcast() ||
        data->objectSize > fileSize - headerSize)
        return;
    // The index objects follow the Data object.
    for (uint64_t position = headerSize + data->objectSize; position < fileSize;) {
        std::array<uint8_t, asf::kObjectFrameSize> frame{};
        if (fileSize - position < frame.size() || !readFully(fd_, position, frame)) return;
        asf::ByteReader in(frame);
        const asf::Guid id = in.guid();
        const uint64_t size = in.u64();
        if (size < asf::kObjectFrameSize || size > fileSize - position) return;
        if (id == asf::guids::kSimpleIndex && size <= limits.maxIndexSize) {
            std::vector<uint8_t> body(size_t(size - asf::kObjectFrameSize));
            if (!readFully(fd_, position + asf::kObjectFrameSize, body)) return;
            if (auto index = asf::SimpleIndex::parse(asf::ByteReader(body))) {
                simpleIndex_ = std::move(index).value();
                return;
            }
        }
        position += size;
    }
}

HeaderStore::HeaderStore(HeaderStore&& other) noexcept { *this = std::move(other); }

HeaderStore& HeaderStore::operator=(HeaderStore&& other) noexcept {
    if (this != &other) {
        closeFile();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        opened_ = other.opened_;
        header_ = std::move(other.header_);
        originalHeader_ = std::move(other.originalHeader_);
        packetSize_ = other.packetSize_;
        simpleIndex_ = std::move(other.simpleIndex_);
    }
    return *this;
}

HeaderStore::~HeaderStore() { closeFile(); }

void HeaderStore::closeFile() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool HeaderStore::unchangedOnDisk() const {
    struct stat now {};
    struct stat byName {};
    return fd_ >= 0 && ::fstat(fd_, &now) == 0 && ::stat(path_.c_str(), &byName) == 0 && sameFile(now, opened_) &&
           sameFile(byName, opened_);
}

FlushError HeaderStore::changedOnDisk() const {
    return FlushError{FlushProblem::ChangedOnDisk, path_.string() + " was changed or replaced since it was opened"};
}

std::variant<FlushOutcome, FlushError> HeaderStore::replaceHeader(asf::Header header) try {
    // Each way of writing checks the file once more right before it changes it.
    const uint64_t oldSize = originalHeader_.size();

    asf::Header inPlace = header;
    if (padToSize(inPlace, oldSize)) {
        auto bytes = inPlace.render();
        if (bytes != originalHeader_) {
            if (auto error = unlessReadBack(bytes)) return *error;
            if (auto error = writeInPlace(bytes)) return *error;
        }
        header_ = std::move(inPlace);
        originalHeader_ = std::move(bytes);
        return FlushOutcome{true, oldSize};
    }

    // Nothing is copied from a file that changed since it was opened.
    if (!unchangedOnDisk()) return changedOnDisk();
    // A rewrite leaves room so that the next edits fit in place.
    const uint64_t newSize = header.render().size() + kGrowthPadding;
    if (newSize > kMaxHeaderSize || !padToSize(header, newSize))
        return FlushError{FlushProblem::TooLarge, "the new header would be larger than " + std::to_string(kMaxHeaderSize) + " bytes"};
    if (auto* properties = header.find<asf::FileProperties>();
        properties && !properties->isBroadcast() && properties->fileSize >= oldSize)
        properties->fileSize = properties->fileSize - oldSize + newSize;
    auto bytes = header.render();
    if (auto error = unlessReadBack(bytes)) return *error;
    // Another name of the file would keep the old content if a new file took this one's place.
    bool keepInode = opened_.st_nlink > 1;
    bool exclusive = false;
    if (!keepInode)
        if (auto error = writeNewFile(bytes, keepInode, exclusive)) return *error;
    if (keepInode)
        if (auto error = rewriteKeepingInode(bytes, exclusive)) return *error;
    header_ = std::move(header);
    originalHeader_ = std::move(bytes);
    return FlushOutcome{false, newSize, exclusive};
} catch (const asf::FieldOverflow& overflow) {
    // Nothing was written: a value the header cannot state is refused before any write.
    return FlushError{FlushProblem::TooLarge, overflow.what()};
}

std::optional<FlushError> HeaderStore::writeInPlace(const std::vector<uint8_t>& bytes) {
    auto failed = [&](int error) {
        // Whatever part of the new header reached the file, the old one goes back over it.
        int restoreFault = injectedFault(FlushStep::RestoreInPlace);
        if (restoreFault == 0 && writeFully(fd_, 0, originalHeader_) == 0) ::fsync(fd_);
        ::fstat(fd_, &opened_);
        return FlushError{FlushProblem::WriteFailed, describe("cannot write the header of " + path_.string(), error)};
    };
    if (!unchangedOnDisk()) return changedOnDisk();
    if (int fault = injectedFault(FlushStep::WriteInPlace)) {
        // A write that fails can still have stored its first part.
        writeFully(fd_, 0, std::span(bytes).first(bytes.size() / 2));
        return failed(fault);
    }
    if (int error = writeFully(fd_, 0, bytes)) return failed(error);
    if (::fsync(fd_) != 0) return failed(errno);
    ::fstat(fd_, &opened_);
    return std::nullopt;
}

std::optional<FlushError> HeaderStore::writeNewFile(const std::vector<uint8_t>& bytes, bool& keepInode,
                                                    bool& exclusive) {
    auto failed = [&](const std::string& what, int error) {
        return FlushError{FlushProblem::WriteFailed, describe(what, error)};
    };
    ReplacementFile replacement;
    int error = injectedFault(FlushStep::CreateTemporary);
    if (!error) error = replacement.create(path_, 0600);
    if (error) return failed("cannot create a new file beside " + path_.string(), error);

    auto writeBlock = [&](uint64_t offset, std::span<const uint8_t> block) {
        int fault = injectedFault(FlushStep::WriteTemporary);
        return fault ? fault : writeFully(replacement.fd(), offset, block);
    };
    for (uint64_t done = 0; done < bytes.size(); done += kCopyBlockSize) {
        auto block = std::span(bytes).subspan(size_t(done), size_t(std::min<uint64_t>(kCopyBlockSize, bytes.size() - done)));
        if ((error = writeBlock(done, block))) return failed("cannot write " + replacement.path(), error);
    }
    const uint64_t oldSize = originalHeader_.size();
    const uint64_t dataSize = uint64_t(opened_.st_size) - oldSize;
    if ((error = copyRange(fd_, oldSize, dataSize, replacement.fd(), bytes.size(), eachBlock(FlushStep::WriteTemporary))))
        return failed("cannot copy " + path_.string() + " to " + replacement.path(), error);

    // The new file is the old one's in all but content: owner first (a change of owner
    // clears the set-id bits), then the mode, then the extended attributes. What the new
    // file cannot be given, the old one keeps by being rewritten where it is.
    error = injectedFault(FlushStep::CopyPermissions);
    if (error) return failed("cannot give " + replacement.path() + " the permissions of the old file", error);
    if (::fchown(replacement.fd(), opened_.st_uid, opened_.st_gid) != 0 ||
        ::fchmod(replacement.fd(), opened_.st_mode & 07777) != 0 ||
        copyExtendedAttributes(fd_, replacement.fd()) != 0) {
        keepInode = true;
        return std::nullopt;
    }

    error = injectedFault(FlushStep::SyncTemporary);
    if (!error && ::fsync(replacement.fd()) != 0) error = errno;
    if (error) return failed("cannot flush " + replacement.path() + " to disk", error);
    // The new file is locked before it takes the name, so that no other editor gets in between.
    if ((error = lockForEdit(replacement.fd(), std::chrono::steady_clock::now())))
        return failed("cannot lock " + replacement.path(), error);

    // A program still writing to the old file would lose what it wrote since the copy.
    for (int attempt = 1;; ++attempt) {
        ExclusiveUse exclusiveUse(fd_);
        if (!unchangedOnDisk()) return changedOnDisk();
        if (attempt == 1) error = injectedFault(FlushStep::Rename);
        if (!error && exclusiveUse.held()) {
            // The names are swapped, so that a program that began to open the old file during
            // the swap finds it under its name again.
            error = replacement.exchange(path_);
            // An open that found the old file just before the swap is given a moment to reach the lease.
            if (!error) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!error && exclusiveUse.openedMeanwhile()) {
                // Put back, the old file is that program's; once it is done (the lease taken
                // again, or not to be had), the swap is tried again, and the file checked again.
                if (replacement.exchange(path_) == 0) {
                    if (attempt < kSwapAttempts) continue;
                    return changedOnDisk();
                }
                // The old file cannot be put back: the new one, complete, keeps the name.
            }
            // The new file has the name now; should the old one not go, it stays beside, hidden.
            if (!error) replacement.removeNamed();
            else if (error == EINVAL || error == ENOSYS) error = replacement.replace(path_);
        } else if (!error) {
            error = replacement.replace(path_);
        }
        if (error) return failed("cannot put the new file in place of " + path_.string(), error);
        exclusive = exclusiveUse.held();
        break;
    }
    closeFile();
    fd_ = replacement.releaseFd();
    ::fstat(fd_, &opened_);
    return std::nullopt;
}

std::optional<FlushError> HeaderStore::rewriteKeepingInode(const std::vector<uint8_t>& bytes, bool& exclusive) {
    auto failed = [&](const std::string& what, int error) {
        return FlushError{FlushProblem::WriteFailed, describe(what, error)};
    };
    const uint64_t oldLength = uint64_t(opened_.st_size);
    const uint64_t oldSize = originalHeader_.size();

    // First the whole old content, safe in the journal beside the file.
    RewriteJournal journal;
    int error = injectedFault(FlushStep::CreateTemporary);
    if (!error) error = journal.create(path_, opened_.st_ino);
    if (error) return failed("cannot create a journal beside " + path_.string(), error);
    if ((error = copyRange(fd_, 0, oldLength, journal.fd(), 0, eachBlock(FlushStep::WriteTemporary))))
        return failed("cannot copy " + path_.string() + " to its journal", error);
    error = injectedFault(FlushStep::SyncTemporary);
    if (!error && ::fsync(journal.fd()) != 0) error = errno;
    if (error) return failed("cannot flush the journal of " + path_.string() + " to disk", error);
    error = injectedFault(FlushStep::PublishJournal);
    if (!error) error = journal.publish();
    if (error) return failed("cannot name the journal of " + path_.string(), error);

    // Whoever opens the file during the rewrite waits until it is complete.
    ExclusiveUse exclusiveUse(fd_);
    if (!unchangedOnDisk()) return changedOnDisk();
    // From the marker on, the file reads as an interrupted rewrite until it is whole again.
    error = injectedFault(FlushStep::MarkIncomplete);
    if (!error) error = journal.mark(fd_);
    const size_t head = std::min<size_t>(journal.markerSize(), bytes.size());
    for (uint64_t done = head; !error && done < bytes.size(); done += kCopyBlockSize) {
        error = injectedFault(FlushStep::WriteKeepingInode);
        if (!error) error = writeFully(fd_, done, std::span(bytes).subspan(size_t(done), size_t(std::min<uint64_t>(kCopyBlockSize, bytes.size() - done))));
    }
    // The data comes from the journal: in the file it is overwritten as the new content grows.
    if (!error) error = copyRange(journal.fd(), oldSize, oldLength - oldSize, fd_, bytes.size(), eachBlock(FlushStep::WriteKeepingInode));
    const uint64_t newLength = bytes.size() + oldLength - oldSize;
    if (!error && ::ftruncate(fd_, off_t(newLength)) != 0) error = errno;
    if (!error) error = injectedFault(FlushStep::SyncKeepingInode);
    if (!error && ::fsync(fd_) != 0) error = errno;
    if (!error) error = injectedFault(FlushStep::Unmark);
    if (!error) error = writeFully(fd_, 0, std::span(bytes).first(head));
    if (!error && ::fsync(fd_) != 0) error = errno;
    if (!error) {
        ::fstat(fd_, &opened_);
        exclusive = exclusiveUse.held();
        // A journal that cannot go now is one the next edit removes.
        if (injectedFault(FlushStep::RemoveJournal) == 0) journal.remove();
        else journal.keep();
        return std::nullopt;
    }

    // The old content goes back from the journal; if even that fails, the file stays marked
    // with its journal beside it, and the next open puts it back.
    const int writeError = error;
    int restore = injectedFault(FlushStep::RestoreInPlace);
    if (!restore) restore = journal.restoreInto(fd_);
    ::fstat(fd_, &opened_);
    if (restore) {
        const std::string kept = journal.keep();
        return failed("cannot write " + path_.string() + " (its old content is kept in " + kept +
                          ", from which the next open puts it back)",
                      writeError);
    }
    journal.remove();
    return failed("cannot write " + path_.string(), writeError);
}

}  // namespace zem::wmf
