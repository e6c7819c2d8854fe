#include "module/rewrite_journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace zem::wmf {
namespace {

constexpr size_t kCopyBlockSize = 1u << 20;
constexpr uint64_t kWritebackStep = 8u << 20;
constexpr size_t kRandomPartSize = 12;

// The marker's identifier: no ASF object has it, so no reader takes the file for an ASF file.
constexpr std::array<uint8_t, 16> kMarkerId{0x7A, 0x45, 0x4D, 0x21, 0x52, 0x45, 0x57, 0x52, 0x49, 0x54, 0x45,
                                            0x2D, 0x4A, 0x52, 0x4E, 0x4C};

// The first bytes of the journal of a gap: no ASF file (whose old content a journal otherwise
// holds) begins with them. Then the file's old length, the gap's offset and length, whether the
// gap is known to be open in full (1) or not yet (0), and the bytes before the gap.
constexpr std::array<uint8_t, 16> kGapJournalId{0x7A, 0x45, 0x4D, 0x21, 0x47, 0x52, 0x4F, 0x57, 0x2D, 0x49, 0x4E,
                                                0x2D, 0x50, 0x4C, 0x41, 0x43};
constexpr size_t kGapOpenedOffset = 16 + 3 * 8;
constexpr size_t kGapJournalPrefixSize = kGapOpenedOffset + 8;

void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t littleEndian(std::span<const uint8_t> bytes) {
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

bool isRandomPart(std::string_view part) {
    return part.size() == kRandomPartSize &&
           std::all_of(part.begin(), part.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The inode a journal's name gives (.NAME.<random>.<inode>.journal), when it is one of ours for `stem`.
std::optional<uint64_t> journalInode(std::string_view name, std::string_view stem) {
    constexpr std::string_view kSuffix = ".journal";
    if (!name.starts_with(stem) || !name.ends_with(kSuffix)) return std::nullopt;
    std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - kSuffix.size());
    if (middle.size() < kRandomPartSize + 2 || middle[kRandomPartSize] != '.' || !isRandomPart(middle.substr(0, kRandomPartSize)))
        return std::nullopt;
    uint64_t inode = 0;
    for (char c : middle.substr(kRandomPartSize + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        inode = inode * 10 + uint64_t(c - '0');
    }
    return inode;
}

bool isTemporaryName(std::string_view name, std::string_view stem) {
    constexpr std::string_view kSuffix = ".partial";
    return name.starts_with(stem) && name.ends_with(kSuffix) &&
           isRandomPart(name.substr(stem.size(), name.size() - stem.size() - kSuffix.size()));
}

// Takes the in-use lock of a file of ours without waiting. 0, or the errno (EAGAIN: held).
int tryLockInUse(files::Fd fd) { return files::tryLock(fd, files::kInUseLock); }

bool startsMarked(files::Fd fd) {
    std::array<uint8_t, kMarkerPrefixSize> prefix{};
    return readFully(fd, 0, prefix) && isMarkedIncomplete(prefix);
}

}  // namespace

// (A copy in the kernel, copy_file_range, measured slower than this on ext4.)
int copyRange(files::Fd from, uint64_t fromOffset, uint64_t length, files::Fd to, uint64_t toOffset,
              const std::function<int()>& beforeBlock) {
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(kCopyBlockSize, length)));
    uint64_t flushed = 0;
    for (uint64_t done = 0; done < length;) {
        // The disk is given what was written so far while the copy goes on, so that the sync
        // at the end has less left to wait for.
        if (done - flushed >= kWritebackStep) {
            files::startWriteback(to, toOffset + flushed, done - flushed);
            flushed = done;
        }
        if (beforeBlock)
            if (int fault = beforeBlock()) return fault;
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), length - done));
        size_t n = 0;
        if (int error = files::readAt(from, fromOffset + done, std::span(buffer).first(want), n)) return error;
        if (n == 0) return EIO;  // shorter than it was a moment ago
        if (int error = writeFully(to, toOffset + done, std::span<const uint8_t>(buffer).first(n))) return error;
        done += uint64_t(n);
    }
    return 0;
}

int lockInUse(files::Fd fd) {
    const int error = tryLockInUse(fd);
    return error == EAGAIN ? EBUSY : error;
}

bool isMarkedIncomplete(std::span<const uint8_t> firstBytes) {
    return firstBytes.size() >= kMarkerId.size() && std::equal(kMarkerId.begin(), kMarkerId.end(), firstBytes.begin());
}

int RewriteJournal::create(const std::filesystem::path& target, uint64_t inode) {
    marker_.clear();
    return file_.create(target, 0600, "." + std::to_string(inode) + ".journal");
}

std::vector<uint8_t> RewriteJournal::markerFor() const {
    std::error_code ec;
    std::string name = files::displayName(std::filesystem::absolute(file_.location(), ec));
    if (ec || name.size() > 0xFFFF) name = files::displayName(file_.location().filename());
    std::vector<uint8_t> marker(kMarkerId.begin(), kMarkerId.end());
    putLittleEndian(marker, kMarkerPrefixSize + name.size(), 8);
    putLittleEndian(marker, name.size(), 2);
    marker.insert(marker.end(), name.begin(), name.end());
    return marker;
}

int RewriteJournal::mark(files::Fd fd) {
    marker_ = markerFor();
    if (int error = writeFully(fd, 0, marker_)) return error;
    return files::sync(fd);
}

int RewriteJournal::recordGap(const OpenedGap& gap, std::span<const uint8_t> before) {
    if (before.size() != gap.offset) return EINVAL;
    std::vector<uint8_t> prefix(kGapJournalId.begin(), kGapJournalId.end());
    putLittleEndian(prefix, gap.fileLength, 8);
    putLittleEndian(prefix, gap.offset, 8);
    putLittleEndian(prefix, gap.length, 8);
    putLittleEndian(prefix, 0, 8);
    if (int error = writeFully(file_.fd(), 0, prefix)) return error;
    return writeFully(file_.fd(), prefix.size(), before);
}

int RewriteJournal::noteGapOpened() {
    std::vector<uint8_t> opened;
    putLittleEndian(opened, 1, 8);
    if (int error = writeFully(file_.fd(), kGapOpenedOffset, opened)) return error;
    return files::sync(file_.fd());
}

namespace {

// Puts the content of `journal` back into `fd`: all but the marker's bytes, the length,
// and last the marker's bytes, each synced before the next. 0 or the errno.
// Puts back a file that was opened up: closes the gap if it is there, then writes the bytes
// before it, the marker's last. 0 or the errno (EIO when the file is neither as it was nor opened
// up as the journal says).
int restoreGap(files::Fd journal, uint64_t journalLength, files::Fd fd, uint64_t markerSize) {
    std::array<uint8_t, kGapJournalPrefixSize> prefix{};
    if (!readFully(journal, 0, prefix)) return EIO;
    OpenedGap gap;
    gap.fileLength = littleEndian(std::span(prefix).subspan(16, 8));
    gap.offset = littleEndian(std::span(prefix).subspan(24, 8));
    gap.length = littleEndian(std::span(prefix).subspan(32, 8));
    const bool noted = littleEndian(std::span(prefix).subspan(kGapOpenedOffset, 8)) == 1;
    if (journalLength != kGapJournalPrefixSize + gap.offset || gap.offset < markerSize) return EIO;
    files::Status st;
    if (int error = files::status(fd, st)) return error;
    if (st.size == gap.fileLength + gap.length && gap.length > 0) {
        // Noted, the gap is where it was opened (the new header may fill it by now); else it is
        // the file's stretch without data from there on, however far the data had moved.
        uint64_t at = gap.offset;
        if (!noted)
            if (int error = files::findHole(fd, gap.offset, gap.length, at)) return error == ENXIO ? EIO : error;
        if (int error = files::collapseRange(fd, at, gap.length)) return error;
    } else if (st.size != gap.fileLength) {
        return EIO;
    }
    if (int error = files::sync(fd)) return error;
    const uint64_t head = markerSize;
    if (int error = copyRange(journal, kGapJournalPrefixSize + head, gap.offset - head, fd, head)) return error;
    if (int error = files::sync(fd)) return error;
    if (int error = copyRange(journal, kGapJournalPrefixSize, head, fd, 0)) return error;
    return files::sync(fd);
}

int restore(files::Fd journal, files::Fd fd, uint64_t markerSize) {
    files::Status st;
    if (int error = files::status(journal, st)) return error;
    const uint64_t length = st.size;
    std::array<uint8_t, kGapJournalId.size()> id{};
    if (length >= id.size() && readFully(journal, 0, id) && id == kGapJournalId)
        return restoreGap(journal, length, fd, markerSize);
    const uint64_t head = std::min(markerSize, length);
    if (int error = copyRange(journal, head, length - head, fd, head)) return error;
    if (int error = files::truncate(fd, length)) return error;
    if (int error = files::sync(fd)) return error;
    if (int error = copyRange(journal, 0, head, fd, 0)) return error;
    return files::sync(fd);
}

}  // namespace

int RewriteJournal::restoreInto(files::Fd fd) const { return restore(file_.fd(), fd, marker_.size()); }

Recovery recoverInterruptedRewrite(const std::filesystem::path& file, std::string& message) {
    files::Fd fd = files::kNoFile;
    if (files::openExisting(file, files::Access::Read, fd) != 0) return Recovery::NotMarked;  // the caller's own open says why
    std::array<uint8_t, kMarkerPrefixSize> prefix{};
    files::Status st;
    if (!readFully(fd, 0, prefix) || !isMarkedIncomplete(prefix) || files::status(fd, st) != 0 ||
        st.kind != files::Kind::Regular) {
        files::close(fd);
        return Recovery::NotMarked;
    }
    files::close(fd);
    const uint64_t markerSize = littleEndian(std::span(prefix).subspan(16, 8));
    const size_t nameLength = size_t(littleEndian(std::span(prefix).subspan(24, 2)));
    const std::string incomplete = files::displayName(file) + " was left incomplete by an interrupted rewrite";
    files::Fd rw = files::kNoFile;
    if (int error = files::openExisting(file, files::Access::ReadWrite, rw)) {
        message = incomplete + " and cannot be put back here: " + std::strerror(error);
        return Recovery::Failed;
    }
    std::string name(nameLength, '\0');
    if (markerSize != kMarkerPrefixSize + nameLength ||
        !readFully(rw, kMarkerPrefixSize, std::span(reinterpret_cast<uint8_t*>(name.data()), name.size()))) {
        files::close(rw);
        message = incomplete + ", and its marker is damaged";
        return Recovery::Failed;
    }
    std::filesystem::path journalPath = files::fromDisplayName(name);
    if (journalPath.is_relative()) journalPath = file.parent_path() / journalPath;
    // The journal's name starts with the name the rewrite was made through, which may be another link.
    const std::string journalName = files::displayName(journalPath.filename());
    std::optional<uint64_t> inode;
    if (journalName.size() > kRandomPartSize + 12) {
        const size_t inodeDot = journalName.rfind('.', journalName.size() - std::string_view(".journal").size() - 1);
        if (inodeDot != std::string::npos && inodeDot > kRandomPartSize + 1)
            inode = journalInode(journalName, journalName.substr(0, inodeDot - kRandomPartSize));
    }
    files::Fd journal = files::kNoFile;
    if (int error = files::openExisting(journalPath, files::Access::ReadWrite, journal)) {
        files::close(rw);
        message = incomplete + ", and its journal " + files::displayName(journalPath) + " cannot be opened: " + std::strerror(error);
        return Recovery::Failed;
    }
    files::Status now;
    files::status(rw, now);
    Recovery result = Recovery::RolledBack;
    if (int error = tryLockInUse(journal); error == EAGAIN) {
        result = Recovery::InProgress;
        message = files::displayName(file) + " is being rewritten by another program";
    } else if (error) {
        result = Recovery::Failed;
        message = incomplete + ", and its journal cannot be locked: " + std::strerror(error);
    } else if (!inode || *inode != now.id) {
        result = Recovery::Failed;
        message = incomplete + ", and " + files::displayName(journalPath) + " is not its journal";
    } else if (int failed = restore(journal, rw, markerSize)) {
        result = Recovery::Failed;
        message = incomplete + "; putting its old content back from " + files::displayName(journalPath) + " failed: " +
                  std::strerror(failed);
    } else {
        // The journal goes while it is still held: nobody takes it for a leftover meanwhile.
        files::removeName(journalPath);
        syncDirectoryOf(journalPath);
    }
    files::close(journal);
    files::close(rw);
    return result;
}

void removeStaleLeftovers(const std::filesystem::path& target) {
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    const std::string stem = "." + files::displayName(target.filename()) + ".";
    // The file itself is looked at only when a journal of its name is found.
    std::optional<files::Status> targetStat;
    std::optional<bool> targetMarked;
    bool removed = false;
    files::forEachName(directory, [&](const std::filesystem::path& entry) {
        const std::string name = files::displayName(entry);
        const auto inode = journalInode(name, stem);
        if (!inode && !isTemporaryName(name, stem)) return;
        if (inode) {
            // A journal only of this very file, and only when the file no longer needs it.
            if (!targetStat) {
                files::Status st;
                if (files::statusOf(target, st) != 0) return;
                targetStat = st;
            }
            if (*inode != targetStat->id) return;
            if (!targetMarked) {
                files::Fd fd = files::kNoFile;
                targetMarked = files::openExisting(target, files::Access::Read, fd) != 0 || startsMarked(fd);
                if (fd != files::kNoFile) files::close(fd);
            }
            if (*targetMarked) return;
        }
        const std::filesystem::path path = directory / entry;
        files::Fd fd = files::kNoFile;
        if (files::openExisting(path, files::Access::ReadWrite, fd) != 0) return;
        files::Status held;
        files::Status byName;
        // Held by a live process: in use. Otherwise removed, if the name still leads to it.
        if (files::status(fd, held) == 0 && held.kind == files::Kind::Regular && tryLockInUse(fd) == 0 &&
            files::linkStatusOf(path, byName) == 0 && files::sameIdentity(byName, held))
            removed = files::removeName(path) == 0 || removed;
        files::close(fd);
    });
    if (removed) syncDirectoryOf(target);
}

}  // namespace zem::wmf
