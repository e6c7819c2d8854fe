// Result of an operation on outside input: a value, or an error that says what
// was wrong and where. Parsers never throw for bad input; they return an Error.
#pragma once

#include <string>
#include <utility>

#include "zem/base/basic_result.h"

namespace zem::asf {

struct Error {
    std::string message;
};

template <class T>
using Result = BasicResult<T, Error>;

// Result of an operation that yields nothing but success or an error.
using zem::Done;
using Status = Result<Done>;

inline Error makeError(std::string message) { return Error{std::move(message)}; }

}  // namespace zem::asf
