// Result of a codec operation: a value, or an error that says what went wrong.
// Nothing here throws for bad input; callers map the kind to their own codes.
#pragma once

#include <string>
#include <utility>

#include "zem/base/basic_result.h"

namespace zem::codec {

enum class ErrorKind {
    InvalidArgument,  // the caller passed something unusable (bad format, wrong state)
    Unsupported,      // a well-formed format that no codec here handles
    CorruptData,      // the bytes could not be decoded
    OutOfMemory,
    Internal,         // libav refused for a reason that is none of the above
};

struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string message;
};

template <class T>
using Result = BasicResult<T, Error>;

using zem::Done;
using Status = Result<Done>;

inline Error makeError(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

}  // namespace zem::codec
