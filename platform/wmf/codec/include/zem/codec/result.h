// Result of a codec operation: a value, or an error that says what went wrong.
// Nothing here throws for bad input; callers map the kind to their own codes.
#pragma once

#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Only meaningful when !ok().
    const Error& error() const { return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

struct Done {};
using Status = Result<Done>;

inline Error makeError(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

}  // namespace zem::codec
