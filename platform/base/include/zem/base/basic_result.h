// Result of an operation on outside input: a value, or an error that says what was wrong.
// The media libraries never throw for bad input; each gives its own Error type to this template.
#pragma once

#include <utility>
#include <variant>

namespace zem {

template <class T, class E>
class [[nodiscard]] BasicResult {
public:
    BasicResult(T value) : state_(std::move(value)) {}
    BasicResult(E error) : state_(std::move(error)) {}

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
    const E& error() const { return std::get<E>(state_); }

private:
    std::variant<T, E> state_;
};

// What an operation that yields nothing but success gives.
struct Done {};

}  // namespace zem
