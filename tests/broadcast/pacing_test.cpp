// The broadcast's arithmetic: frames in an array, the stamp of the next array, and when the host
// is asked for more audio. The writer clock is given here, so the lead's edge is exact.
#include <gtest/gtest.h>

#include "broadcast/pacing.h"

namespace zem::broadcast {
namespace {

TEST(Pacing, FramesInAnArrayTruncateAtEachDivision) {
    struct Case {
        LONG bytes, channels, bits, frames;
    } cases[] = {
        {4410, 2, 16, 1102},  // 4410 / 2 = 2205, 2205 / 2 = 1102
        {4, 2, 16, 1},
        {3, 2, 16, 0},
        {6, 1, 24, 2},
        {4410, 0, 16, 0},  // no channels: no frames, no division by zero
        {4410, 2, 4, 0},   // less than a byte per sample
    };
    for (const Case& c : cases)
        EXPECT_EQ(FramesInData(c.bytes, c.channels, c.bits), c.frames) << c.bytes << " " << c.channels << " " << c.bits;
}

TEST(Pacing, StampIsTheSentTimeInWholeMilliseconds) {
    struct Case {
        LONGLONG frames;
        LONG rate;
        LONGLONG stamp;
    } cases[] = {
        {0, 44100, 0},
        {22, 44100, 0},  // 0.49 ms truncates to 0
        {44, 44100, 0},
        {45, 44100, 10000},
        {1102, 44100, 240000},
        {44100, 44100, 10000000},
        {48000 * 3600LL * 24, 48000, 864000000000LL},  // a day does not overflow
        {1000, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleTime(c.frames, c.rate), c.stamp) << c.frames << " at " << c.rate;
}

TEST(Pacing, HostIsAskedWhileItsAudioIsAtMostTenSecondsAhead) {
    struct Case {
        LONGLONG sentMs;
        QWORD writerTime;  // 100 ns
        bool asked;
    } cases[] = {
        {0, 0, true},
        {10000, 0, true},
        {10001, 0, false},
        {12000, 20000000, true},       // 2 s on the clock
        {12001, 20000000, false},
        {12000, 19999999, false},      // the clock counts whole milliseconds
        {-5, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WantsMoreAudio(c.sentMs, c.writerTime), c.asked) << c.sentMs << " ms against " << c.writerTime;
}

}  // namespace
}  // namespace zem::broadcast
