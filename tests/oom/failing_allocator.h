// A test build's allocator that fails on request: the Nth allocation made on
// the arming thread after Arm(N) fails (operator new throws std::bad_alloc, the
// nothrow forms and the BSTR and SAFEARRAY makers return null). Every other
// allocation, and every allocation of other threads, goes through untouched.
#pragma once

#include <cstddef>

namespace zem::oom {

void Arm(size_t nth);
// Stops failing; true when the armed failure was handed out.
bool Disarm();
// Allocations counted on this thread since the last Arm (armed or not).
size_t Counted();

}  // namespace zem::oom
