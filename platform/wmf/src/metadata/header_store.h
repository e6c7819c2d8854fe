// The file side of the metadata editor: reads a file's header, and later puts
// a new header in its place without ever leaving a damaged file behind.
//
// A new header that fits in the old one (the Padding object shrinks or grows
// to make the sizes equal) is written in place with one write. Otherwise the
// whole file is written anew beside the old one, in the same directory, flushed
// to disk and renamed over it with the old one's owner, permissions and extended
// attributes, so that at every moment the path names either the old file or the
// complete new one. A file with more than one name (hard links), or whose owner
// or attributes a new file could not be given, keeps its inode instead: its
// whole old content is first copied beside it and flushed, then the new content
// is written into the file, and the copy is removed only once that is durable
// (a failure puts the old content back from it). Where an open file cannot be
// replaced (Windows), every file is rewritten so. What follows the header is
// copied as it is, damaged or not. The copy is the rewrite's journal (see
// module/rewrite_journal.h): until the file is whole again it is marked as an
// interrupted rewrite, and the next open puts the old content back from it.
//
// Before any of that, on a file system that can open a file up inside (ext4, XFS,
// F2FS), a header that outgrows its room grows where it is instead: the file is
// opened up by whole blocks just after the header, what follows moves on without
// being copied, and the new header (its padding filling the rest) is written over
// the gap, guarded by a journal of the bytes before the gap (module/rewrite_journal.h).
// The file keeps its inode then, whatever its number of names.
//
// The store holds a byte-range lock (on its open file, see file_layer/file_layer.h)
// from open to destruction; a second store on the same file
// waits a bounded time for it. Before each write that replaces content, the file
// is checked once more to be the one opened, unchanged in size and time, so that
// a file another program is still writing to is not replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "file_layer/file_layer.h"
#include "zem/asf/header.h"
#include "zem/asf/asf_result.h"
#include "zem/asf/simple_index.h"

namespace zem::wmf {

// The steps of a flush that touch the file system, in the order they are made.
enum class FlushStep {
    WriteInPlace,
    RestoreInPlace,  // putting the old header back after a failed in-place write
    CreateTemporary,
    WriteTemporary,  // one call per block written
    CopyPermissions,
    SyncTemporary,
    Rename,
    PublishJournal,     // naming the synced copy of the old content, for a file that keeps its inode
    MarkIncomplete,     // marking the file as an interrupted rewrite
    OpenGap,            // opening the file up for a header that grows where it is
    WriteKeepingInode,  // one call per block of the new content written into the file itself
    SyncKeepingInode,
    Unmark,             // writing the new content's first bytes over the marker
    RemoveJournal,
};

// Called before each step; a non-zero result is taken as the errno of that
// step failing, without the step being made. Tests use it to fail a flush at
// any point; normally there is none.
using FlushFaultHook = std::function<int(FlushStep)>;
void setFlushFaultHook(FlushFaultHook hook);

// How long a store waits for another one on the same file to finish; tests shorten it.
void setEditLockWait(std::chrono::milliseconds wait);

// Whether a header that outgrows its room grows where it is, on file systems that can open a
// file up (on by default); tests turn it off to reach the rewrites that copy the file.
void setGrowInPlace(bool allowed);

// Hosts that read a file's tags and write them back lock this byte of the file
// (an fcntl write lock) for their whole read-modify-write. It lies beyond the
// bytes a store locks, so that two such hosts wait for each other while a store
// that another host drives waits only for its own bytes.
constexpr uint64_t kHostEditLockOffset = uint64_t(1) << 62;

// A host that holds a file open for its edit lock names that descriptor (in decimal)
// in this environment variable of its own process. A store in that process that opens
// the same file (the same inode, held open for reading and writing) then uses the
// host's open file instead of opening it again: the host's lock is then the store's,
// so the host may lock the store's bytes too, and nobody else has the file open, so
// a rewrite waits only for other programs. Any other value is ignored.
constexpr const char* kHostEditLockVariable = "ZEM_EDIT_LOCK_FD";

enum class OpenProblem { NotFound, NoAccess, NotAsf, ReadError, InUse };
struct OpenError {
    OpenProblem problem;
    std::string message;
};

// Unreadable: the new header would not read back as it was made; nothing was written.
enum class FlushProblem { ChangedOnDisk, WriteFailed, TooLarge, Unreadable };
struct FlushError {
    FlushProblem problem;
    std::string message;
};

struct FlushOutcome {
    bool inPlace = false;
    uint64_t headerSize = 0;
    // A rewrite had the file to itself: no other program had it open when its content was replaced.
    bool exclusive = false;
};

// Makes `header` render to exactly `size` bytes by resizing its Padding object
// (the top-level one, else the Header Extension's, else a new top-level one).
// False, and the header possibly changed, when it cannot be done.
bool padToSize(asf::Header& header, uint64_t size);

class HeaderStore {
public:
    // Room a rewritten header is given for later edits to be made in place.
    static constexpr uint64_t kGrowthPadding = 4096;
    static constexpr uint64_t kMaxHeaderSize = 64u << 20;

    // Opens for reading and writing. Fails for a missing or unwritable file and for
    // one whose header is not sound; damaged or missing data are no obstacle.
    static std::variant<HeaderStore, OpenError> open(const std::filesystem::path& path);

    HeaderStore(HeaderStore&& other) noexcept;
    HeaderStore& operator=(HeaderStore&& other) noexcept;
    HeaderStore(const HeaderStore&) = delete;
    HeaderStore& operator=(const HeaderStore&) = delete;
    ~HeaderStore();

    const asf::Header& header() const { return header_; }
    // Hands the parsed header to a caller that keeps its own (an editor), so that it is not held
    // twice; header() is empty afterwards, until the next successful replaceHeader().
    asf::Header releaseHeader() { return std::exchange(header_, asf::Header{}); }
    uint64_t headerSize() const { return originalHeader_.size(); }
    uint32_t packetSize() const { return packetSize_; }
    // The Simple Index of the first indexed stream, when the file has one.
    const asf::SimpleIndex* simpleIndex() const { return simpleIndex_ ? &*simpleIndex_ : nullptr; }

    // Puts `header` in place of the file's header (its Padding and, when the
    // header changes size, its File Properties file size are adjusted). On
    // failure the file is as it was. On success the store describes the new file.
    // The store works on `header` itself, so that a header of many attributes is
    // not copied: on success it takes it over (`header` is left empty), on failure
    // `header` stays the caller's with its edits, its padding possibly resized.
    std::variant<FlushOutcome, FlushError> replaceHeader(asf::Header& header);
    // The same for a header the caller gives up either way.
    std::variant<FlushOutcome, FlushError> replaceHeader(asf::Header&& header) { return replaceHeader(header); }

private:
    HeaderStore() = default;
    void readDataLayout();
    void closeFile() noexcept;
    bool unchangedOnDisk() const;
    FlushError changedOnDisk() const;
    std::optional<FlushError> writeInPlace(const std::vector<uint8_t>& bytes);
    // Nothing when the new file replaced the old one; `keepInode` set when it
    // could not be given the old one's owner or attributes and nothing was changed.
    std::optional<FlushError> writeNewFile(const std::vector<uint8_t>& bytes, bool& keepInode, bool& exclusive);
    std::optional<FlushError> rewriteKeepingInode(const std::vector<uint8_t>& bytes, bool& exclusive);
    // Grows the header where it is, opening the file up after it instead of copying what follows;
    // nothing when the file system cannot (nothing changed then: the caller rewrites the file).
    std::optional<std::variant<FlushOutcome, FlushError>> growInPlace(asf::Header& header, uint64_t unpadded);
    // Calls `render` while the File Properties of `header` state the file size that a header of
    // `newSize` bytes gives; after, the size stated before comes back unless `keep`: the caller's
    // header changes only once it is stored.
    template <class Render>
    void withFileSizeFor(asf::Header& header, uint64_t newSize, Render render, bool keep = false) const;

    std::filesystem::path path_;  // the file itself, links resolved
    files::Fd fd_ = files::kNoFile;
    files::Status opened_;
    asf::Header header_;
    std::vector<uint8_t> originalHeader_;
    uint32_t packetSize_ = 0;
    std::optional<asf::SimpleIndex> simpleIndex_;
    // How long this flush still waits for other programs to let the file go: once, however many
    // ways of writing it tries.
    std::chrono::milliseconds leaseWait_{files::ExclusiveUse::kWait};
};

}  // namespace zem::wmf
