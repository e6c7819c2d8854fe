// Real files changed in one place each, for the header cases that encoders do not write.
#pragma once

#include "support.h"

namespace zem::file::test {

// `source` with a Content Encryption object added to its header: protected content.
fs::path withContentEncryption(const fs::path& source, const std::string& name);

// `source` whose File Properties say neither size nor duration (both 0).
fs::path withoutSizeAndDuration(const fs::path& source, const std::string& name);

}  // namespace zem::file::test
