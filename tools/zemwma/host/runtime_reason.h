// Why the media runtime refused the latest call of this thread, in its own words (for a
// write: the file and the system's reason, such as "No space left on device"). The
// component reports the codes its interfaces fix; the runtime it drove in this process
// keeps the reason of the call that failed, which zemwma asks through the runtime's
// module loader (runtime/module.h), the one place it reaches the runtime directly.
#pragma once

#include <string>

namespace zemwma {

// Empty when the runtime is not loaded or kept no reason.
std::string RuntimeReason();

}  // namespace zemwma
