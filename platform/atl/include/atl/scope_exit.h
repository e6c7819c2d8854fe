// Cleanup that runs when a scope is left, on every path (an early return or an
// exception included), unless the code that succeeded dismisses it.
#pragma once

#include <utility>

namespace zem::atl {

template <class F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F cleanup) : cleanup_(std::move(cleanup)) {}
    ~ScopeExit() {
        if (armed_) cleanup_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    // The work succeeded: keep what it made.
    void Dismiss() noexcept { armed_ = false; }

private:
    F cleanup_;
    bool armed_ = true;
};

}  // namespace zem::atl
