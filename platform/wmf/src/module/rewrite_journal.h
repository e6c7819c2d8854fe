// The file layer under the header store and the file sink: whole-block reads and
// writes, copies, durable names, the locks that tell a file of ours in use from a
// leftover, and the journal that makes a rewrite in place safe against a kill or a
// power loss. The system calls beneath are those of file_layer/file_layer.h.
//
// A file that keeps its inode while its content is rewritten (a file with several
// names) goes through these states, each made durable before the next:
//   1. its whole old content is copied into a journal beside it, named
//      .NAME.<random>.<inode>.journal (NAME and the inode say whose it is), synced;
//   2. the file's first bytes are overwritten by a marker that names the journal:
//      to every reader the file is then no ASF file, and ours recognise it as an
//      interrupted rewrite;
//   3. the new content is written after the marker, the file cut to its new length
//      and synced; then the marker's bytes get their new content, synced;
//   4. the journal is removed.
// Whoever opens a marked file (our reader, the header store) and finds its journal
// unheld puts the old content back from it and removes it: a kill at any moment
// leaves the old file, the new one, or a marked one that the next open rolls back.
//
// A header that grows where it is (the file opened up inside, by whole units of its
// file system, what follows moving on without being copied) goes through the same
// states, with a journal that holds only the file's bytes before the gap and where
// and how far it was opened: 1. that journal, synced; 2. the marker; 3. the gap,
// synced, and then noted in the journal, synced; 4. the new header after the marker,
// synced; 5. the marker's bytes; 6. the journal removed. Putting such a file back
// closes the gap again, if it is there, and writes the bytes before it. A gap not yet
// noted may have been opened only in part (a power loss while the file system moved
// the data on): it is closed where the file holds it, a stretch without data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "file_layer/file_layer.h"
#include "module/replacement_file.h"

namespace zem::wmf {

using files::readFully;
using files::syncDirectoryOf;
using files::writeFully;
// Copies `length` bytes from `from` at `fromOffset` to `to` at `toOffset`, block by block;
// `beforeBlock`, when given, is asked before each block and may fail it with an errno.
// 0 or the errno.
int copyRange(files::Fd from, uint64_t fromOffset, uint64_t length, files::Fd to, uint64_t toOffset,
              const std::function<int()>& beforeBlock = {});
// Marks a file of ours as held by this process: a write lock on its open file, gone
// with the process. 0 or the errno.
int lockInUse(files::Fd fd);

// The marker of an interrupted rewrite, at the start of the file.
inline constexpr size_t kMarkerPrefixSize = 26;  // identifier, size, length of the journal's name
bool isMarkedIncomplete(std::span<const uint8_t> firstBytes);

// Where a file was opened up for its header to grow.
struct OpenedGap {
    uint64_t fileLength = 0;  // before
    uint64_t offset = 0;
    uint64_t length = 0;
};

class RewriteJournal {
public:
    // Makes the (still unnamed) journal for `target`, whose file ID (inode) is `inode`. 0 or the errno.
    int create(const std::filesystem::path& target, uint64_t inode);
    // Fills the journal of a gap: the file's bytes before it (`before`, gap.offset of them). 0 or the errno.
    int recordGap(const OpenedGap& gap, std::span<const uint8_t> before);
    // Notes in the journal, synced, that the gap is open and on disk in full. 0 or the errno.
    int noteGapOpened();
    // How many first bytes of the file mark() will overwrite.
    size_t plannedMarkerSize() const { return markerFor().size(); }
    files::Fd fd() const { return file_.fd(); }
    std::string path() const { return file_.path(); }
    // Names the journal once it is complete and synced. 0 or the errno.
    int publish() { return file_.name(); }
    // Writes the marker naming the journal over the first bytes of `fd` and syncs it. 0 or the errno.
    int mark(files::Fd fd);
    size_t markerSize() const { return marker_.size(); }
    // Puts the journal's content back into `fd` (then unmarked) and syncs it. 0 or the errno.
    int restoreInto(files::Fd fd) const;
    // Removes the journal, once the file no longer needs it.
    void remove() noexcept { file_.discard(); }
    // Leaves the journal where it is (the file still needs it); gives its name.
    std::string keep() { return file_.keep(); }

private:
    std::vector<uint8_t> markerFor() const;

    ReplacementFile file_;
    std::vector<uint8_t> marker_;
};

enum class Recovery {
    NotMarked,   // the file is no interrupted rewrite
    RolledBack,  // its old content was put back from its journal, now removed
    InProgress,  // another process is still rewriting it
    Failed,      // marked, but it cannot be put back now (`message` says why)
};
// Looks whether `file` is an interrupted rewrite and if so rolls it back.
Recovery recoverInterruptedRewrite(const std::filesystem::path& file, std::string& message);

// Removes the temporaries (.NAME.<random>.partial) and the journals of `target` that a
// killed process of ours left in its directory: those that no live process holds and,
// for a journal, whose file is `target` and no longer needs it.
void removeStaleLeftovers(const std::filesystem::path& target);

}  // namespace zem::wmf
