// The file side of the metadata editor: reads a file's header, and later puts
// a new header in its place without ever leaving a damaged file behind.
//
// A new header that fits in the old one (the Padding object shrinks or grows
// to make the sizes equal) is written in place with one write. Otherwise the
// whole file is written anew beside the old one, in the same directory, flushed
// to disk and renamed over it with the old one's permissions, so that at every
// moment the path names either the old file or the complete new one. What
// follows the header is copied as it is, damaged or not.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zem/asf/header.h"
#include "zem/asf/result.h"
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
};

// Called before each step; a non-zero result is taken as the errno of that
// step failing, without the step being made. Tests use it to fail a flush at
// any point; normally there is none.
using FlushFaultHook = std::function<int(FlushStep)>;
void setFlushFaultHook(FlushFaultHook hook);

enum class OpenProblem { NotFound, NoAccess, NotAsf, ReadError };
struct OpenError {
    OpenProblem problem;
    std::string message;
};

enum class FlushProblem { ChangedOnDisk, WriteFailed, TooLarge };
struct FlushError {
    FlushProblem problem;
    std::string message;
};

struct FlushOutcome {
    bool inPlace = false;
    uint64_t headerSize = 0;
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
    uint64_t headerSize() const { return originalHeader_.size(); }
    uint32_t packetSize() const { return packetSize_; }
    // The Simple Index of the first indexed stream, when the file has one.
    const asf::SimpleIndex* simpleIndex() const { return simpleIndex_ ? &*simpleIndex_ : nullptr; }

    // Puts `header` in place of the file's header (its Padding and, when the
    // header changes size, its File Properties file size are adjusted). On
    // failure the file is as it was. On success the store describes the new file.
    std::variant<FlushOutcome, FlushError> replaceHeader(asf::Header header);

private:
    HeaderStore() = default;
    void closeFile() noexcept;
    bool unchangedOnDisk() const;
    std::optional<FlushError> writeInPlace(const std::vector<uint8_t>& bytes);
    std::optional<FlushError> writeNewFile(const std::vector<uint8_t>& bytes);

    std::filesystem::path path_;  // the file itself, links resolved
    int fd_ = -1;
    struct stat opened_ {};
    asf::Header header_;
    std::vector<uint8_t> originalHeader_;
    uint32_t packetSize_ = 0;
    std::optional<asf::SimpleIndex> simpleIndex_;
};

}  // namespace zem::wmf
