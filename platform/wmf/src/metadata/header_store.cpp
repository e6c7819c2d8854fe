#include "metadata/header_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "zem/asf/file_reader.h"

namespace zem::wmf {
namespace {

constexpr size_t kCopyBlockSize = 1u << 20;

std::mutex g_hookMutex;
FlushFaultHook g_hook;

// The errno a test wants this step to fail with, or 0.
int injectedFault(FlushStep step) {
    std::lock_guard lock(g_hookMutex);
    return g_hook ? g_hook(step) : 0;
}

std::string describe(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool readFully(int fd, uint64_t offset, std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size()) {
        ssize_t n = ::pread(fd, into.data() + done, into.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// 0 or the errno of the failure.
int writeFully(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The temporary file of a rewrite: removed again unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // 0 or the errno of the failure.
    int create(const std::filesystem::path& beside) {
        std::string pattern = (beside.parent_path() / ("." + beside.filename().string() + ".XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) return errno;
        path_ = pattern;
        return 0;
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    int closeFile() {
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }
    void renamed() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace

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
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return OpenError{OpenProblem::NotFound, "cannot find " + path.string() + ": " + ec.message()};

    HeaderStore store;
    store.path_ = resolved;
    store.fd_ = ::open(resolved.c_str(), O_RDWR | O_CLOEXEC);
    if (store.fd_ < 0) {
        int error = errno;
        auto problem = error == ENOENT ? OpenProblem::NotFound
                       : (error == EACCES || error == EROFS || error == EPERM || error == EISDIR || error == ETXTBSY)
                           ? OpenProblem::NoAccess
                           : OpenProblem::ReadError;
        return OpenError{problem, describe("cannot open " + path.string() + " for writing", error)};
    }
    if (::fstat(store.fd_, &store.opened_) != 0 || !S_ISREG(store.opened_.st_mode))
        return OpenError{OpenProblem::NoAccess, path.string() + " is not a regular file"};

    std::array<uint8_t, asf::Header::kPreambleSize> preamble{};
    if (!readFully(store.fd_, 0, preamble)) return OpenError{OpenProblem::NotAsf, path.string() + " is too short for an ASF header"};
    auto size = asf::Header::declaredSize(preamble);
    if (!size) return OpenError{OpenProblem::NotAsf, size.error().message};
    if (*size > kMaxHeaderSize || *size > uint64_t(store.opened_.st_size))
        return OpenError{OpenProblem::NotAsf, "header of " + std::to_string(*size) + " bytes does not fit in the file"};
    store.originalHeader_.resize(size_t(*size));
    if (!readFully(store.fd_, 0, store.originalHeader_))
        return OpenError{OpenProblem::ReadError, "cannot read the header of " + path.string()};
    auto header = asf::Header::parse(store.originalHeader_);
    if (!header) return OpenError{OpenProblem::NotAsf, header.error().message};
    store.header_ = std::move(*header);

    // Only to place new markers at their packets; a file without usable data has none.
    if (auto reader = asf::FileReader::open(resolved)) {
        store.packetSize_ = reader->packetSize();
        if (!reader->simpleIndexes().empty()) store.simpleIndex_ = reader->simpleIndexes().front();
    }
    return store;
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

std::variant<FlushOutcome, FlushError> HeaderStore::replaceHeader(asf::Header header) {
    if (!unchangedOnDisk())
        return FlushError{FlushProblem::ChangedOnDisk, path_.string() + " was changed or replaced since it was opened"};
    const uint64_t oldSize = originalHeader_.size();

    asf::Header inPlace = header;
    if (padToSize(inPlace, oldSize)) {
        auto bytes = inPlace.render();
        if (bytes != originalHeader_)
            if (auto error = writeInPlace(bytes)) return *error;
        header_ = std::move(inPlace);
        originalHeader_ = std::move(bytes);
        return FlushOutcome{true, oldSize};
    }

    // A rewrite leaves room so that the next edits fit in place.
    const uint64_t newSize = header.render().size() + kGrowthPadding;
    if (newSize > kMaxHeaderSize || !padToSize(header, newSize))
        return FlushError{FlushProblem::TooLarge, "the new header would be larger than " + std::to_string(kMaxHeaderSize) + " bytes"};
    if (auto* properties = header.find<asf::FileProperties>();
        properties && !properties->isBroadcast() && properties->fileSize >= oldSize)
        properties->fileSize = properties->fileSize - oldSize + newSize;
    auto bytes = header.render();
    if (auto error = writeNewFile(bytes)) return *error;
    header_ = std::move(header);
    originalHeader_ = std::move(bytes);
    return FlushOutcome{false, newSize};
}

std::optional<FlushError> HeaderStore::writeInPlace(const std::vector<uint8_t>& bytes) {
    auto failed = [&](int error) {
        // Whatever part of the new header reached the file, the old one goes back over it.
        int restoreFault = injectedFault(FlushStep::RestoreInPlace);
        if (restoreFault == 0 && writeFully(fd_, 0, originalHeader_) == 0) ::fsync(fd_);
        ::fstat(fd_, &opened_);
        return FlushError{FlushProblem::WriteFailed, describe("cannot write the header of " + path_.string(), error)};
    };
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

std::optional<FlushError> HeaderStore::writeNewFile(const std::vector<uint8_t>& bytes) {
    auto failed = [&](const std::string& what, int error) {
        return FlushError{FlushProblem::WriteFailed, describe(what, error)};
    };
    TemporaryFile temporary;
    int error = injectedFault(FlushStep::CreateTemporary);
    if (!error) error = temporary.create(path_);
    if (error) return failed("cannot create a new file beside " + path_.string(), error);

    auto writeBlock = [&](uint64_t offset, std::span<const uint8_t> block) {
        int fault = injectedFault(FlushStep::WriteTemporary);
        return fault ? fault : writeFully(temporary.fd(), offset, block);
    };
    for (uint64_t done = 0; done < bytes.size(); done += kCopyBlockSize) {
        auto block = std::span(bytes).subspan(size_t(done), size_t(std::min<uint64_t>(kCopyBlockSize, bytes.size() - done)));
        if ((error = writeBlock(done, block))) return failed("cannot write " + temporary.path(), error);
    }
    std::vector<uint8_t> buffer(kCopyBlockSize);
    const uint64_t oldSize = originalHeader_.size();
    for (uint64_t from = oldSize;;) {
        ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), off_t(from));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed("cannot read " + path_.string(), errno);
        if (n == 0) break;
        if ((error = writeBlock(from - oldSize + bytes.size(), std::span(buffer).first(size_t(n)))))
            return failed("cannot write " + temporary.path(), error);
        from += uint64_t(n);
    }

    error = injectedFault(FlushStep::CopyPermissions);
    if (!error && ::fchmod(temporary.fd(), opened_.st_mode & 07777) != 0) error = errno;
    // Only the owner or root may hand a file to its owner; anyone else keeps the new file as theirs.
    if (!error && ::fchown(temporary.fd(), opened_.st_uid, opened_.st_gid) != 0 && errno != EPERM) error = errno;
    if (error) return failed("cannot give " + temporary.path() + " the permissions of the old file", error);

    error = injectedFault(FlushStep::SyncTemporary);
    if (!error && ::fsync(temporary.fd()) != 0) error = errno;
    if (!error) error = temporary.closeFile();
    if (error) return failed("cannot flush " + temporary.path() + " to disk", error);

    error = injectedFault(FlushStep::Rename);
    if (!error && ::rename(temporary.path().c_str(), path_.c_str()) != 0) error = errno;
    if (error) return failed("cannot put the new file in place of " + path_.string(), error);
    temporary.renamed();

    // The rename is what makes the new file durable under its name.
    int directory = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    closeFile();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) ::fstat(fd_, &opened_);
    return std::nullopt;
}

}  // namespace zem::wmf
