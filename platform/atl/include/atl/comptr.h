// Owner of one interface reference: every path that drops a ComPtr releases
// exactly the reference it holds (the platform library's owner, see ole/owners.h).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "atl/hresult_propagation.h"
#include "atl/interface_id.h"
#include "ole/owners.h"

namespace zem::atl {

// The platform library's owner, with the queries that know each interface's identifier.
template <class T>
class ComPtr : public ole::ComPtr<T> {
    using Owner = ole::ComPtr<T>;

public:
    using Owner::Owner;
    using Owner::operator=;
    ComPtr() noexcept = default;
    ComPtr(const ComPtr&) noexcept = default;
    ComPtr(ComPtr&&) noexcept = default;
    ComPtr& operator=(const ComPtr&) noexcept = default;
    ComPtr& operator=(ComPtr&&) noexcept = default;
    ~ComPtr() = default;

    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!out) return E_POINTER;
        // Through a temporary so that `p.As(&p)` still queries the held pointer.
        ComPtr<U> result;
        const HRESULT hr = this->CopyTo(IidOf<U>(), result.put_void());
        *out = std::move(result);
        return hr;
    }
    // Throwing form: the query's failure becomes a ComError.
    template <class U>
    ComPtr<U> As() const {
        ComPtr<U> result;
        ThrowIfFailed(As(&result));
        return result;
    }
};

}  // namespace zem::atl

// `QueryInterface(ZEM_IID_PPV_ARGS(&p))` for a raw interface pointer or a ComPtr put().
#define ZEM_IID_PPV_ARGS(pp) \
    ::zem::atl::IidOf<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>(), reinterpret_cast<void**>(pp)
