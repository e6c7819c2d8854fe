// A method run once per allocation it makes, that allocation failing: it answers with an error
// code, never a crash, an exception through the interface, or a success it did not earn. What it
// leaves behind is the leak checker's to find (the sanitizer build runs these with it).
#pragma once

#include <functional>
#include <set>
#include <string>

#include "ole/ole.h"

namespace zem::oom {

struct Sweep {
    std::string what;
    // The state the method starts from, made with the allocator working.
    std::function<void()> prepare;
    std::function<HRESULT()> call;
    // What the method may answer when an allocation fails, besides E_OUTOFMEMORY.
    std::set<HRESULT> documented;
    std::function<void()> cleanup = [] {};
    // Where a method may get past a failed allocation (a step it takes as a courtesy), what its
    // success must still have done; without it, success under a failed allocation is a fault.
    std::function<void()> earned = nullptr;
};

// Runs the sweep (gtest expectations); the number of runs with a failed allocation.
size_t run(const Sweep& sweep);

std::string hex(HRESULT hr);

}  // namespace zem::oom
