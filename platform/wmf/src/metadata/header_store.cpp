#include "metadata/header_store.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "file_layer/file_layer.h"
#include "module/replacement_file.h"
#include "module/rewrite_journal.h"
#include "zem/asf/data_object.h"
#include "zem/asf/file_reader.h"
#include "zem/asf/guids.h"
#include "zem/asf/object_framing.h"

namespace zem::wmf {
namespace {

using files::ExclusiveUse;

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

std::string describe(const std::string& what, int error) { return what + ": " + std::strerror(error); }

constexpr std::chrono::milliseconds kDefaultEditLockWait{10'000};
std::atomic<std::chrono::milliseconds::rep> g_editLockWait{kDefaultEditLockWait.count()};
std::atomic<bool> g_growInPlace{true};

// 0 once the lock is held, EWOULDBLOCK when another holder kept it past `deadline`, or the errno.
int lockForEdit(files::Fd fd, std::chrono::steady_clock::time_point deadline) {
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        const int error = files::tryLock(fd, files::kEditLock);
        if (error == 0) return 0;
        if (error != EAGAIN && error != EINTR) return error;
        if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(pause);
    }
}

// A duplicate of the open file the host of this process named for its edit lock, when
// it holds `file` open for reading and writing; else none.
files::Fd hostDescriptorFor(const files::Status& file) {
    return files::duplicateNamedFile(std::getenv(kHostEditLockVariable), file);
}


// A header is stored only when the reader parses it back to what was rendered, so that no
// flush leaves a file the runtime itself could not open.
std::optional<FlushError> unlessReadBack(const std::vector<uint8_t>& bytes) {
    auto parsed = asf::Header::parse(bytes);
    if (!parsed) return FlushError{FlushProblem::Unreadable, "the new header does not read back: " + parsed.error().message};
    if (parsed->render(bytes.size()) != bytes)
        return FlushError{FlushProblem::Unreadable, "the new header reads back as another header"};
    return std::nullopt;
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

void setGrowInPlace(bool allowed) { g_growInPlace = allowed; }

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
        files::Status byName;
        if (int error = files::statusOf(resolved, byName))
            return OpenError{OpenProblem::NotFound, describe("cannot find " + path.string(), error)};
        if (byName.kind != files::Kind::Regular)
            return OpenError{OpenProblem::NoAccess, path.string() + " is " + files::describe(byName.kind) + ", not a regular file"};

        store.closeFile();
        store.path_ = resolved;
        const files::Fd host = adoptHost ? hostDescriptorFor(byName) : files::kNoFile;
        int error = 0;
        if (host != files::kNoFile) store.fd_ = host;
        else error = files::openExisting(resolved, files::Access::ReadWrite, store.fd_);
        if (error == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            // Another editor is putting a new file in its place just now (it holds a lease).
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (error) {
            store.fd_ = files::kNoFile;
            // EWOULDBLOCK past the wait: another program keeps the file for itself.
            auto problem = error == ENOENT ? OpenProblem::NotFound
                           : error == EWOULDBLOCK ? OpenProblem::InUse
                           : (error == EACCES || error == EROFS || error == EPERM || error == EISDIR || error == ETXTBSY)
                               ? OpenProblem::NoAccess
                               : OpenProblem::ReadError;
            return OpenError{problem, describe("cannot open " + path.string() + " for writing", error)};
        }
        if ((error = lockForEdit(store.fd_, deadline))) {
            if (error == EWOULDBLOCK)
                return OpenError{OpenProblem::InUse, path.string() + " is being edited by another program"};
            return OpenError{OpenProblem::ReadError, describe("cannot lock " + path.string(), error)};
        }
        // What the file is now that nobody else edits it.
        if (files::status(store.fd_, store.opened_) != 0 || store.opened_.kind != files::Kind::Regular)
            return OpenError{OpenProblem::NoAccess, path.string() + " is " + files::describe(store.opened_.kind) + ", not a regular file"};
        // The editor waited for may have put a new file under the name: that one is edited then.
        if (files::statusOf(resolved, byName) == 0 && files::sameIdentity(byName, store.opened_)) break;
        if (host != files::kNoFile) adoptHost = false;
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
        if (int error = files::status(store.fd_, store.opened_); error || !readFully(store.fd_, 0, preamble))
            return OpenError{OpenProblem::ReadError, describe("cannot read " + path.string(), error ? error : EIO)};
    }
    // And what killed edits or encodes of this file left beside it goes.
    removeStaleLeftovers(store.path_);
    auto size = asf::Header::declaredSize(preamble);
    if (!size) return OpenError{OpenProblem::NotAsf, size.error().message};
    // A Header object whose size disagrees with its objects is read, as the reader reads it, by
    // its objects; the header written back has its true size.
    const uint64_t fileSize = store.opened_.size;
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
    const uint64_t fileSize = opened_.size;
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
        fd_ = std::exchange(other.fd_, files::kNoFile);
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
    if (fd_ != files::kNoFile) files::close(fd_);
    fd_ = files::kNoFile;
}

bool HeaderStore::unchangedOnDisk() const {
    files::Status now;
    files::Status byName;
    return fd_ != files::kNoFile && files::status(fd_, now) == 0 && files::statusOf(path_, byName) == 0 &&
           files::sameFile(now, opened_) && files::sameFile(byName, opened_);
}

FlushError HeaderStore::changedOnDisk() const {
    return FlushError{FlushProblem::ChangedOnDisk, path_.string() + " was changed or replaced since it was opened"};
}

template <class Render>
void HeaderStore::withFileSizeFor(asf::Header& header, uint64_t newSize, Render render, bool keep) const {
    const uint64_t oldSize = originalHeader_.size();
    auto* properties = header.find<asf::FileProperties>();
    const uint64_t stated = properties ? properties->fileSize : 0;
    if (properties && !properties->isBroadcast() && properties->fileSize >= oldSize)
        properties->fileSize = properties->fileSize - oldSize + newSize;
    render();
    if (properties && !keep) properties->fileSize = stated;
}

std::variant<FlushOutcome, FlushError> HeaderStore::replaceHeader(asf::Header& header) try {
    // Each way of writing checks the file once more right before it changes it.
    const uint64_t oldSize = originalHeader_.size();
    // Its size as edited, which the room of a rewrite is measured from, before any padding is resized.
    const uint64_t unpadded = header.render().size();
    leaseWait_ = ExclusiveUse::kWait;

    if (padToSize(header, oldSize)) {
        auto bytes = header.render(oldSize);
        if (bytes != originalHeader_) {
            if (auto error = unlessReadBack(bytes)) return *error;
            if (auto error = writeInPlace(bytes)) return *error;
        }
        header_ = std::move(header);
        originalHeader_ = std::move(bytes);
        return FlushOutcome{true, oldSize};
    }

    // Nothing is copied from a file that changed since it was opened.
    if (!unchangedOnDisk()) return changedOnDisk();
    // A rewrite leaves room so that the next edits fit in place.
    if (auto grown = growInPlace(header, unpadded)) return std::move(*grown);
    const uint64_t newSize = unpadded + kGrowthPadding;
    if (newSize > kMaxHeaderSize || !padToSize(header, newSize))
        return FlushError{FlushProblem::TooLarge, "the new header would be larger than " + std::to_string(kMaxHeaderSize) + " bytes"};
    std::vector<uint8_t> bytes;
    withFileSizeFor(header, newSize, [&] { bytes = header.render(newSize); });
    if (auto error = unlessReadBack(bytes)) return *error;
    // Another name of the file would keep the old content if a new file took this one's place;
    // and where an open file cannot be replaced, the store's own file would stand in the way.
    bool keepInode = opened_.links > 1 || !files::kReplacesOpenFiles;
    bool exclusive = false;
    if (!keepInode)
        if (auto error = writeNewFile(bytes, keepInode, exclusive)) return *error;
    if (keepInode)
        if (auto error = rewriteKeepingInode(bytes, exclusive)) return *error;
    withFileSizeFor(header, newSize, [] {}, true);
    header_ = std::move(header);
    originalHeader_ = std::move(bytes);
    return FlushOutcome{false, newSize, exclusive};
} catch (const asf::FieldOverflow& overflow) {
    // Nothing was written: a value the header cannot state is refused before any write.
    return FlushError{FlushProblem::TooLarge, overflow.what()};
}

std::optional<std::variant<FlushOutcome, FlushError>> HeaderStore::growInPlace(asf::Header& header,
                                                                               uint64_t unpadded) {
    // A file with several names is opened up as well: it keeps its inode either way.
    const uint64_t oldLength = opened_.size;
    const uint64_t oldSize = originalHeader_.size();
    uint64_t unit = 0;
    if (!g_growInPlace || files::rangeUnit(fd_, unit) != 0 || unit == 0 || unit > kMaxHeaderSize) return std::nullopt;
    // The gap opens at the first unit boundary after the header; the bytes of data before it are
    // written again behind the new header. The new header is the old one and whole units more,
    // its padding at least what a rewrite would give it.
    const auto roundUp = [unit](uint64_t n) { return (n + unit - 1) / unit * unit; };
    const uint64_t gapOffset = roundUp(oldSize);
    if (unpadded + kGrowthPadding <= oldSize || gapOffset >= oldLength) return std::nullopt;
    const uint64_t gapLength = roundUp(unpadded + kGrowthPadding - oldSize);
    const uint64_t newSize = oldSize + gapLength;
    if (newSize > kMaxHeaderSize) return std::nullopt;

    if (!padToSize(header, newSize)) return std::nullopt;
    std::vector<uint8_t> bytes;
    withFileSizeFor(header, newSize, [&] { bytes = header.render(newSize); });
    if (auto error = unlessReadBack(bytes)) return *error;

    auto failed = [&](const std::string& what, int error) {
        return FlushError{FlushProblem::WriteFailed, describe(what, error)};
    };
    // What the file holds before the gap: its header and the first bytes of data, which the
    // journal keeps and the new header's end is followed by again.
    std::vector<uint8_t> before(size_t(gapOffset), 0);
    if (!readFully(fd_, 0, before)) return failed("cannot read " + path_.string(), EIO);
    RewriteJournal journal;
    int error = injectedFault(FlushStep::CreateTemporary);
    if (!error) error = journal.create(path_, opened_.id);
    if (error) return failed("cannot create a journal beside " + path_.string(), error);
    // The marker must lie before the gap, or opening the file up would move it.
    if (journal.plannedMarkerSize() > gapOffset) return std::nullopt;
    error = injectedFault(FlushStep::WriteTemporary);
    if (!error) error = journal.recordGap(OpenedGap{oldLength, gapOffset, gapLength}, before);
    if (error) return failed("cannot write the journal of " + path_.string(), error);
    error = injectedFault(FlushStep::SyncTemporary);
    if (!error) error = files::sync(journal.fd());
    if (error) return failed("cannot flush the journal of " + path_.string() + " to disk", error);
    error = injectedFault(FlushStep::PublishJournal);
    if (!error) error = journal.publish();
    if (error) return failed("cannot name the journal of " + path_.string(), error);

    // Whoever opens the file meanwhile waits until it is whole again. A program that has it open
    // already would find what it reads moved on: the file is rewritten through a new one then,
    // which leaves that program the old one.
    ExclusiveUse exclusiveUse(fd_, leaseWait_);
    if (!exclusiveUse.held()) {
        // The rewrite that follows does not wait for them a second time.
        leaseWait_ = std::chrono::milliseconds(0);
        journal.remove();
        return std::nullopt;
    }
    if (!unchangedOnDisk()) return changedOnDisk();
    error = injectedFault(FlushStep::MarkIncomplete);
    if (!error) error = journal.mark(fd_);
    bool unsupported = false;
    if (!error) {
        error = injectedFault(FlushStep::OpenGap);
        if (!error) error = files::insertRange(fd_, gapOffset, gapLength);
        unsupported = error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == ENOSYS;
        // The gap is on disk, and noted in the journal, before anything is written into it: a
        // file that lost it in a crash while keeping the new header's bytes would have lost data
        // under them.
        if (!error) error = files::sync(fd_);
        if (!error) error = journal.noteGapOpened();
    }
    const size_t head = journal.markerSize();
    if (!error) error = injectedFault(FlushStep::WriteKeepingInode);
    if (!error) error = writeFully(fd_, head, std::span(bytes).subspan(head));
    if (!error) error = writeFully(fd_, newSize, std::span(before).subspan(size_t(oldSize)));
    if (!error) error = injectedFault(FlushStep::SyncKeepingInode);
    if (!error) error = files::sync(fd_);
    if (!error) error = injectedFault(FlushStep::Unmark);
    if (!error) error = writeFully(fd_, 0, std::span(bytes).first(head));
    if (!error) error = files::sync(fd_);
    if (!error) {
        files::status(fd_, opened_);
        if (injectedFault(FlushStep::RemoveJournal) == 0) journal.remove();
        else journal.keep();
        withFileSizeFor(header, newSize, [] {}, true);
        header_ = std::move(header);
        originalHeader_ = std::move(bytes);
        return FlushOutcome{false, newSize, true};
    }

    // The file as it was, from the journal: the gap closed if it was opened, the bytes before it
    // written back. If even that fails, the file stays marked with its journal beside it.
    const int writeError = error;
    int restore = injectedFault(FlushStep::RestoreInPlace);
    if (!restore) restore = journal.restoreInto(fd_);
    files::status(fd_, opened_);
    if (restore) {
        const std::string kept = journal.keep();
        return failed("cannot write " + path_.string() + " (its old content is kept in " + kept +
                          ", from which the next open puts it back)",
                      writeError);
    }
    journal.remove();
    // A file system that cannot open a file up: the file is rewritten instead.
    if (unsupported) return std::nullopt;
    return failed("cannot write " + path_.string(), writeError);
}

std::optional<FlushError> HeaderStore::writeInPlace(const std::vector<uint8_t>& bytes) {
    auto failed = [&](int error) {
        // Whatever part of the new header reached the file, the old one goes back over it.
        int restoreFault = injectedFault(FlushStep::RestoreInPlace);
        if (restoreFault == 0 && writeFully(fd_, 0, originalHeader_) == 0) files::sync(fd_);
        files::status(fd_, opened_);
        return FlushError{FlushProblem::WriteFailed, describe("cannot write the header of " + path_.string(), error)};
    };
    if (!unchangedOnDisk()) return changedOnDisk();
    if (int fault = injectedFault(FlushStep::WriteInPlace)) {
        // A write that fails can still have stored its first part.
        writeFully(fd_, 0, std::span(bytes).first(bytes.size() / 2));
        return failed(fault);
    }
    if (int error = writeFully(fd_, 0, bytes)) return failed(error);
    if (int error = files::sync(fd_)) return failed(error);
    files::status(fd_, opened_);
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
    const uint64_t dataSize = opened_.size - oldSize;
    if ((error = copyRange(fd_, oldSize, dataSize, replacement.fd(), bytes.size(), eachBlock(FlushStep::WriteTemporary))))
        return failed("cannot copy " + path_.string() + " to " + replacement.path(), error);

    // The new file is the old one's in all but content: its owner, its permissions, its
    // extended attributes. What the new file cannot be given, the old one keeps by being
    // rewritten where it is.
    error = injectedFault(FlushStep::CopyPermissions);
    if (error) return failed("cannot give " + replacement.path() + " the permissions of the old file", error);
    if (files::copyOwnership(fd_, replacement.fd()) != 0) {
        keepInode = true;
        return std::nullopt;
    }

    error = injectedFault(FlushStep::SyncTemporary);
    if (!error) error = files::sync(replacement.fd());
    if (error) return failed("cannot flush " + replacement.path() + " to disk", error);
    // The new file is locked before it takes the name, so that no other editor gets in between.
    if ((error = lockForEdit(replacement.fd(), std::chrono::steady_clock::now())))
        return failed("cannot lock " + replacement.path(), error);

    // A program still writing to the old file would lose what it wrote since the copy.
    for (int attempt = 1;; ++attempt) {
        ExclusiveUse exclusiveUse(fd_, attempt == 1 ? leaseWait_ : ExclusiveUse::kWait);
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
    files::status(fd_, opened_);
    return std::nullopt;
}

std::optional<FlushError> HeaderStore::rewriteKeepingInode(const std::vector<uint8_t>& bytes, bool& exclusive) {
    auto failed = [&](const std::string& what, int error) {
        return FlushError{FlushProblem::WriteFailed, describe(what, error)};
    };
    const uint64_t oldLength = opened_.size;
    const uint64_t oldSize = originalHeader_.size();

    // First the whole old content, safe in the journal beside the file.
    RewriteJournal journal;
    int error = injectedFault(FlushStep::CreateTemporary);
    if (!error) error = journal.create(path_, opened_.id);
    if (error) return failed("cannot create a journal beside " + path_.string(), error);
    if ((error = copyRange(fd_, 0, oldLength, journal.fd(), 0, eachBlock(FlushStep::WriteTemporary))))
        return failed("cannot copy " + path_.string() + " to its journal", error);
    error = injectedFault(FlushStep::SyncTemporary);
    if (!error) error = files::sync(journal.fd());
    if (error) return failed("cannot flush the journal of " + path_.string() + " to disk", error);
    error = injectedFault(FlushStep::PublishJournal);
    if (!error) error = journal.publish();
    if (error) return failed("cannot name the journal of " + path_.string(), error);

    // Whoever opens the file during the rewrite waits until it is complete.
    ExclusiveUse exclusiveUse(fd_, leaseWait_);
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
    if (!error) error = files::truncate(fd_, newLength);
    if (!error) error = injectedFault(FlushStep::SyncKeepingInode);
    if (!error) error = files::sync(fd_);
    if (!error) error = injectedFault(FlushStep::Unmark);
    if (!error) error = writeFully(fd_, 0, std::span(bytes).first(head));
    if (!error) error = files::sync(fd_);
    if (!error) {
        files::status(fd_, opened_);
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
    files::status(fd_, opened_);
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
