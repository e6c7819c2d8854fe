/*
 * Creates uniquely named folders and deletes them with their contents when the owning object goes,
 * including one static folder shared by the whole program.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace zem::support {
namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, hence the writable buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder for " + prefix);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Emptying a folder needs write permission on it. Errors are swallowed because a destructor
    // must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

fs::path TempDir::copyIn(const fs::path& source) const {
    fs::path target = path_ / source.filename();
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // copy_file carries permissions over, so the copy of a read-only sample would be read-only
    // too.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    return target;
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const fs::path& scratchDir() {
    static const TempDir dir("zem-" + fs::read_symlink("/proc/self/exe").filename().string());
    return dir.path();
}

}  // namespace zem::support
