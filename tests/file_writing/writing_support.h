// What the writing tests share: a format object whose answers a test chooses,
// audio arrays as hosts build them, and measures of the audio in a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wmf/wmsdk.h"
#include "support.h"

namespace zem::file::test {

// An IAudioFormatWMA that answers what the test sets.
struct FormatAnswers {
    LONG profileNum = 0;
    std::u16string profileData;
    bool failProfileNum = false;
};
ComPtr<IAudioFormatWMA> makeFormat(const FormatAnswers& answers);
// The stock profile of that name through the host's own format object.
ComPtr<IAudioFormatWMA> stockFormat(const std::u16string& name);

// An audio array: WAVEFORMATEX (PCM, or extensible with a 22-byte extension) and 16-bit frames.
SAFEARRAY* makeArray(WORD tag, WORD channels, DWORD rate, WORD bits, const std::vector<uint8_t>& frames);
// Interleaved 16-bit sine, every channel alike.
std::vector<uint8_t> sinePcm(DWORD rate, WORD channels, uint64_t frames, double frequency, double amplitude);

HRESULT writeArray(IAudioFileWMA3* file, SAFEARRAY* array);  // takes the array

struct Tone {
    double frequency = 0;
    double rms = 0;
};
// Frequency (from zero crossings) and level of the first channel of 16-bit PCM.
Tone measure(const std::vector<uint8_t>& pcm, WORD channels, DWORD rate);

// ffprobe's value of one entry, e.g. "stream=sample_rate".
using support::ffprobeEntries;

}  // namespace zem::file::test
