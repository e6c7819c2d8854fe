// HRESULT propagation: one-line early returns for code that speaks HRESULT, an
// exception carrying an HRESULT for code deep inside a method, and the single
// catch-all that turns whatever escapes into the method's HRESULT at the ABI
// boundary (no exception may cross an interface method).
#pragma once

#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>

#include "ole/types.h"

namespace zem::atl {

class ComError : public std::exception {
public:
    explicit ComError(HRESULT hr) noexcept : hr_(hr) {
        std::snprintf(text_, sizeof text_, "HRESULT 0x%08X", static_cast<unsigned>(hr));
    }
    HRESULT code() const noexcept { return hr_; }
    const char* what() const noexcept override { return text_; }

private:
    HRESULT hr_;
    char text_[24];
};

[[noreturn]] inline void ThrowHr(HRESULT hr) { throw ComError(hr); }

inline void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) ThrowHr(hr);
}

// Call only from inside a catch block: classifies the exception being handled.
// Sets no error object; a caller that wants one reports it before throwing.
inline HRESULT HResultFromCaughtException() noexcept {
    try {
        throw;
    } catch (const ComError& e) {
        // A success code would let an aborted method look as if it had worked.
        return FAILED(e.code()) ? e.code() : E_UNEXPECTED;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

namespace detail {
// The propagation macros take an HRESULT and nothing else: a bool or a count in
// their place would read "failed" as "succeeded" or the other way round.
template <class T>
constexpr HRESULT RequireHResult(T hr) noexcept {
    static_assert(std::is_same_v<T, HRESULT>, "expected an HRESULT");
    return hr;
}
}  // namespace detail

}  // namespace zem::atl

#define THROW_IF_FAILED(expr) ::zem::atl::ThrowIfFailed(::zem::atl::detail::RequireHResult(expr))
#define THROW_HR_IF(hr, cond)                        \
    do {                                             \
        if (cond) ::zem::atl::ThrowHr(hr);           \
    } while (0)
#define THROW_IF_NULL_ALLOC(ptr) THROW_HR_IF(E_OUTOFMEMORY, (ptr) == nullptr)

#define RETURN_IF_FAILED(expr)                                            \
    do {                                                                  \
        const HRESULT zem_hr_ = ::zem::atl::detail::RequireHResult(expr); \
        if (FAILED(zem_hr_)) return zem_hr_;                              \
    } while (0)
#define RETURN_HR_IF(hr, cond)                       \
    do {                                             \
        if (cond) return (hr);                       \
    } while (0)
#define RETURN_HR_IF_NULL(hr, ptr) RETURN_HR_IF(hr, (ptr) == nullptr)
#define RETURN_IF_NULL_ALLOC(ptr) RETURN_HR_IF_NULL(E_OUTOFMEMORY, ptr)

// Used as `try { ... } ZEM_CATCH_RETURN()` as the whole body of an interface method.
#define ZEM_CATCH_RETURN() \
    catch (...) { return ::zem::atl::HResultFromCaughtException(); }
