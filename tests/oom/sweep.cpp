/*
 * Repeats one call with a different allocation failing each time, until a run ends with none
 * failed. A first run with Arm(0) must answer S_OK, or the sweep stops there and returns 0. The
 * later runs go prepare, Arm, call, Disarm, cleanup, so preparation stays outside the armed
 * stretch.
 */
#include "sweep.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "failing_allocator.h"

namespace zem::oom {
namespace {

// A run that makes no more allocations than the number failed ends the sweep. Beyond
// `kMaxSweep` allocations every `stride`th one is failed.
constexpr size_t kMaxSweep = 400;

}  // namespace

std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

size_t run(const Sweep& sweep) {
    sweep.prepare();
    Arm(0);
    const HRESULT clean = sweep.call();
    sweep.cleanup();
    EXPECT_EQ(clean, S_OK) << sweep.what << " fails with every allocation granted";
    if (clean != S_OK) return 0;

    size_t failures = 0;
    // Steps by one up to 400, then by an eighth of nth: 400, 450, 506. Long methods are sampled
    // rather than swept in full.
    for (size_t nth = 1;; nth += nth < kMaxSweep ? 1 : nth / 8) {
        sweep.prepare();
        Arm(nth);
        const HRESULT hr = sweep.call();
        // Disarmed before the checks, because their messages and `earned` may allocate too.
        const bool failed = Disarm();
        if (!failed) {
            EXPECT_EQ(hr, S_OK) << sweep.what << " with " << nth - 1 << " allocations granted";
            sweep.cleanup();
            break;
        }
        ++failures;
        if (hr == S_OK && sweep.earned) {
            sweep.earned();
        } else {
            EXPECT_TRUE(hr == E_OUTOFMEMORY || sweep.documented.count(hr))
                << sweep.what << " answered " << hex(hr) << " when allocation " << nth << " failed";
        }
        sweep.cleanup();
    }
    EXPECT_GT(failures, 0u) << sweep.what << " allocates nothing: the sweep shows nothing";
    std::printf("[ sweep    ] %s: %zu runs, each with one allocation failing\n", sweep.what.c_str(), failures);
    return failures;
}

}  // namespace zem::oom
