// What the file object's tests share: the modules registered in the test's private registry, the
// file object made as a host makes it, files and reference PCM from the ffmpeg command line, and
// small readers for the object's arrays and VARIANT results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "support/peers.h"

namespace zem::file::test {

namespace fs = std::filesystem;
using atl::ComPtr;

using support::CommandResult;
using support::makeWithFfmpeg;
using support::scratchDir;
using support::shellQuoted;
// Runs a shell command: its standard output and exit status.
using support::run;

fs::path binDir();
fs::path samplesDir();

// `ffmpeg -i FILE -f s16le -` (s24le for 24 bits).
inline std::vector<uint8_t> ffmpegPcm(const fs::path& file, int bits = 16) {
    return support::ffmpegPcm(file, bits == 24 ? "s24le" : "s16le");
}
// `zemwma decode FILE - [extra]`.
CommandResult zemwmaDecode(const fs::path& file, const std::string& extra = "");

std::vector<uint8_t> readBytes(const fs::path& file);
void writeBytes(const fs::path& file, const std::vector<uint8_t>& bytes);

// Registers the converter and the component in the private registry (once per process) and
// enters a single-threaded apartment on the calling thread.
void prepareHost();

// An AudioFileWMA3 made through CoCreateInstance by its ProgID.
ComPtr<IAudioFileWMA3> createFileObject();

// An array handed out by ReadFile: its bytes, header included.
std::vector<uint8_t> takeArray(SAFEARRAY* array);

struct ReadResult {
    HRESULT hr = E_FAIL;
    std::vector<uint8_t> header;  // 18 + cbSize bytes
    std::vector<uint8_t> pcm;     // the frames after it
    bool arrayHandedOut = false;
};
ReadResult readFrames(IAudioFileWMA3* file, LONG frames);
// Everything from the current position to the end of the stream, in reads of `block` frames.
std::vector<uint8_t> readToEnd(IAudioFileWMA3* file, LONG block = 4096);

// AudioInfo values through the interface.
struct InfoValues {
    LONG sampleRate = 0, bitrate = 0, channels = 0, sampleSize = 0, formatTag = 0, blockAlign = 0, channelsMask = 0;
    double compressRate = 0;
    LONGLONG duration = 0, samples = 0, size = 0, position = 0;
    VARTYPE durationType = VT_EMPTY;
};
InfoValues readInfo(IAudioFileWMA3* file);

// A VARIANT result: its type and its full 64-bit value field.
struct PositionResult {
    HRESULT hr = E_FAIL;
    VARTYPE type = VT_EMPTY;
    LONGLONG value = 0;
};
atl::Variant i8(LONGLONG value);
PositionResult seekBytes(IAudioFileWMA3* file, const VARIANT& target, LONG origin);
PositionResult seekMs(IAudioFileWMA3* file, const VARIANT& target, LONG origin);
PositionResult seekSamples(IAudioFileWMA3* file, const VARIANT& target, LONG origin);

// The error object left on this thread: description, GUID and source.
struct ErrorObject {
    bool present = false;
    std::u16string description, source;
    GUID guid{};
};
ErrorObject takeErrorObject();

}  // namespace zem::file::test
