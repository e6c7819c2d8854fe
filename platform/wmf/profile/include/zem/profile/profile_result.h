// Outcome of reading outside input: a value, or an error that says what was
// wrong and where. Nothing in this library throws for bad input.
#pragma once

#include <string>
#include <utility>

#include "zem/base/basic_result.h"

namespace zem::profile {

struct Error {
    std::string message;
};

template <class T>
using Result = BasicResult<T, Error>;

using zem::Done;
using Status = Result<Done>;

inline Error makeError(std::string message) { return Error{std::move(message)}; }

}  // namespace zem::profile
