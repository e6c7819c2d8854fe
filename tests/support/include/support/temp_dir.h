// Private temporary folders: one per fixture (TempDir) or one for the whole
// program (scratchDir), removed with everything in them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zem::support {

class TempDir {
public:
    // A new folder under the system's temporary folder, named `prefix-XXXXXX`.
    explicit TempDir(const std::string& prefix = "zem-test");
    // Removes the folder even where a test took away its write permission.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // A copy of `source` under the same file name, readable and writable by its owner.
    std::filesystem::path copyIn(const std::filesystem::path& source) const;
    // The names in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

// One folder for this test program's files, made on first use, removed at exit.
const std::filesystem::path& scratchDir();

}  // namespace zem::support
