#pragma once

#include <ostream>

namespace zemwma {

// zemwma's own version, then the version record of each component module beside it.
void PrintVersion(std::ostream& out);

}  // namespace zemwma
