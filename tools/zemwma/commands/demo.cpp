// zemwma demo [--out DIR]: the component's main job end to end. It makes a test
// signal, encodes it into a WMA file with the default profile, shows the file's
// AudioInfo, decodes it back and checks that the tones came through.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/safearray.h"
#include "commands/audio_arrays.h"
#include "commands/commands.h"
#include "host/component_objects.h"
#include "commands/format_choice.h"
#include "host/audio_info_printer.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/text.h"

namespace zemwma {

namespace {

constexpr OLECHAR kAudioInfoProgId[] = OLESTR("ZemAudioFileWMA3.AudioInfo.1");
constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 5.0;
constexpr double kAmplitude = 0.5;
constexpr double kTones[2] = {440.0, 1000.0};  // left, right
// Frames per array in both directions. One array of 16-bit stereo holds 4096 * 4 = 16384 bytes of
// PCM, and the decode loop compares against the same figure to recognise the last array.
constexpr LONG kBlock = 4096;

// The defaults stand for "nothing measured": frequency stays 0 with fewer than two crossings, and
// the level stays at -200 for silence. Both are far enough from the test tones to fail the
// comparison in Run.
struct Measured {
    double frequency = 0;
    double levelDb = -200;
};

// Frequency from the rising zero crossings, level as RMS in dBFS, over the middle
// of the signal (away from the codec's start and end).
Measured Measure(const std::vector<int16_t>& pcm, size_t channel) {
    // The PCM is interleaved stereo, so a frame is two samples and channel c of frame i sits at i
    // * 2 + c.
    const size_t frames = pcm.size() / 2;
    // Skips a tenth at each end. Of 220500 frames, those from 22050 up to but not including 198450
    // are measured, which is 4 seconds.
    const size_t first = frames / 10, last = frames - frames / 10;
    double sum = 0;
    size_t crossings = 0, firstCrossing = 0, lastCrossing = 0;
    for (size_t i = first; i < last; ++i) {
        const double value = pcm[i * 2 + channel] / 32768.0;
        sum += value * value;
        // A sample below zero followed by one at or above zero happens once per period of a clean
        // tone. The i > first test keeps the look back inside the window, and keeps i - 1 from
        // wrapping when first is 0.
        if (i > first && pcm[(i - 1) * 2 + channel] < 0 && pcm[i * 2 + channel] >= 0) {
            if (crossings++ == 0) firstCrossing = i;
            lastCrossing = i;
        }
    }
    Measured m;
    // N crossings enclose N - 1 whole periods. For example, 11 crossings spread over 441 frames
    // give 10 * 44100 / 441 = 1000 Hz. With a single crossing the distance would be zero, hence
    // the guard.
    if (crossings > 1) m.frequency = double(crossings - 1) * kRate / double(lastCrossing - firstCrossing);
    const double rms = std::sqrt(sum / double(last - first));
    // The logarithm of zero is minus infinity, so silence keeps the default. An empty signal makes
    // rms a NaN, which fails this comparison too.
    if (rms > 0) m.levelDb = 20 * std::log10(rms);
    return m;
}

// A new folder under the temporary directory, removed with everything in it at the end of the run.
class TemporaryFolder {
public:
    TemporaryFolder() {
#if defined(_WIN32)
        // A name nobody can guess, made only when it is new.
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // An empty path_ means that no folder has been made yet, so the loop stops at the first
        // success or after 64 names.
        for (int tries = 0; tries < 64 && path_.empty(); ++tries) {
            char tag[20];
            // Two 32-bit values in hexadecimal make 16 characters, which with the terminator fit
            // the 20-byte tag.
            std::snprintf(tag, sizeof tag, "%08x%08x", random(), random());
            std::error_code error;
            const std::filesystem::path candidate = base / (std::string("zemwma-demo-") + tag);
            // create_directory returns false without an error when the folder already exists. That
            // case goes round again with a new name, while a real error ends the search at once.
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
            else if (error) throw HostError("cannot make a folder under " + base.string() + ": " + error.message());
        }
        if (path_.empty()) throw HostError("no free folder name under " + base.string());
#else
        // mkdtemp writes the chosen name over the X characters in place, so the pattern has to be
        // a modifiable string, and path_ is taken from it only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "zemwma-demo-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw HostError("cannot make a folder under " + std::filesystem::temp_directory_path().string() + ": " +
                            std::strerror(errno));
        path_ = pattern;
#endif
    }
    // Two objects holding the same path would both delete the folder, the first while the second
    // still relied on it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        // The error_code overload reports a failed removal instead of throwing, because an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

zem::atl::ComPtr<IAudioFileWMA3> NewFileObject() {
    return CreateComponentObject<IAudioFileWMA3>(kFileProgId, IID_IAudioFileWMA3);
}

class DemoCommand final : public Command {
public:
    const char* Name() const override { return "demo"; }
    const char* Summary() const override {
        return "Encode a test signal with the default profile, show the file and decode it back";
    }
    void Configure(CLI::App& sub) override {
        sub.add_option("--out", outDir_,
                       "Folder to keep demo.wma in, made if missing (default: a temporary folder, removed at the end)");
    }
    int Run() override {
        EnsureModulesRegistered();
        std::filesystem::path folder = outDir_;
        // Filled only when no --out was given, so a folder the user named is never deleted. It is
        // declared before the reader and the other COM pointers, so they are released first and
        // the folder goes last, also when an exception leaves Run.
        std::optional<TemporaryFolder> scratch;
        if (folder.empty()) {
            scratch.emplace();
            folder = scratch->Path();
        } else {
            std::error_code error;
            // An existing folder is not an error here, and the separate is_directory test catches
            // a plain file that has the name.
            std::filesystem::create_directories(folder, error);
            if (error || !std::filesystem::is_directory(folder))
                throw HostError("--out " + outDir_ + ": cannot make the folder: " +
                                (error ? error.message() : std::string("a file of that name is in the way")));
        }
        const std::string path = (folder / "demo.wma").string();

        // 0. The objects come from the registry by ProgID, as any host makes them.
        {
            CLSID clsid{};
            auto unowned = CreateComponentObject<IAudioInfo>(kAudioInfoProgId, IID_IAudioInfo, &clsid);
            std::cout << "0. AudioInfo object " << Utf8(kAudioInfoProgId) << " " << GuidText(clsid)
                      << " (no owner: every value is empty)\n";
            PrintAudioInfo(unowned.get(), std::cout);
        }

        // 1. The signal: a 440 Hz tone on the left, 1000 Hz on the right, at -9 dBFS RMS.
        const auto frames = static_cast<size_t>(kSeconds * kRate);
        std::vector<int16_t> signal(frames * 2);
        // Left goes to the even positions and right to the odd ones. The peak is 32767 * 0.5,
        // about 16384, so the cast to 16 bits cannot overflow.
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < 2; ++c)
                signal[i * 2 + c] = static_cast<int16_t>(std::lround(32767 * kAmplitude * std::sin(2 * std::numbers::pi * kTones[c] * double(i) / kRate)));
        std::cout << "1. test signal: " << kSeconds << " s at " << kRate << " Hz, stereo, " << kTones[0]
                  << " Hz left and " << kTones[1] << " Hz right\n";

        // 2. Encoded with the default profile, in arrays as a host streams them.
        auto format = ChooseFormat("");
        zem::atl::Bstr profileName;
        ThrowIfFailed(format->get_ProfileName(profileName.put()), "ProfileName");
        {
            // The writer lives only in this block, so its reference is dropped before the file is
            // measured and opened for reading.
            auto writer = NewFileObject();
            ThrowIfFailed(writer->SetFormat(format.get()), "SetFormat");
            ThrowIfFailed(writer->CreateFile(zem::atl::Bstr(path).get()), "CreateFile " + path);
            const PcmShape shape{kRate, 2, 16, 0};
            const auto* bytes = reinterpret_cast<const uint8_t*>(signal.data());
            // A frame is 4 bytes, hence the factors below. The 220500 frames go out as 53 full
            // arrays and a last one of 3412 frames, which std::min cuts to size.
            for (size_t first = 0; first < frames; first += kBlock) {
                const size_t count = std::min<size_t>(kBlock, frames - first);
                WriteArray(writer.get(), MakeAudioArray(shape, {bytes + first * 4, count * 4}));
            }
            // Closing comes before the size is printed and the file is read back, and a failure to
            // finish the file stops the demo here.
            ThrowIfFailed(writer->CloseFile(), "CloseFile");
        }
        std::cout << "2. encoded into " << path << " (" << std::filesystem::file_size(path) << " bytes) with \""
                  << profileName.ToUtf8() << "\"\n";

        // 3. What the component reads from the new file.
        auto reader = NewFileObject();
        ThrowIfFailed(reader->OpenFile(zem::atl::Bstr(path).get()), "OpenFile " + path);
        zem::atl::ComPtr<IAudioInfo> info;
        ThrowIfFailed(reader->get_AudioInfo(info.put()), "AudioInfo");
        std::cout << "3. info " << path << "\n";
        PrintAudioInfo(info.get(), std::cout);

        // 4. Decoded back and measured.
        std::vector<int16_t> decoded;
        // Each array carries its wave format in front of the samples. The loop strips that header,
        // appends the PCM to decoded, and stops at the first array that is not full.
        for (;;) {
            zem::atl::SafeArrayPtr array;
            ThrowIfFailed(reader->ReadFile(kBlock, array.put()), "ReadFile");
            zem::atl::SafeArrayDataLock lock(array.get());
            const auto bytes = lock.bytes();
            // The extra-size field read below lies in bytes 16 and 17, so anything shorter than 18
            // bytes cannot be parsed.
            if (bytes.size() < 18) throw HostError("ReadFile: an array without its wave format");
            // The header is the 18-byte WAVEFORMATEX plus the extra bytes that its last field
            // announces, low byte first. An extra size of 22, for instance, puts the samples at
            // offset 40.
            const size_t header = 18 + (bytes[16] | bytes[17] << 8);
            // The std::min keeps the unsigned subtraction from wrapping when the announced header
            // is longer than the array; the PCM size is then 0.
            const size_t pcmBytes = bytes.size() - std::min(header, bytes.size());
            const size_t old = decoded.size();
            decoded.resize(old + pcmBytes / 2);
            // Dividing by 2 and multiplying again drops an odd trailing byte, so the copy matches
            // the samples just added by resize.
            std::memcpy(decoded.data() + old, bytes.data() + header, pcmBytes / 2 * 2);
            // Fewer than 16384 bytes means the end of the audio. If the audio ends exactly on a
            // full array, the next read has to come back short or empty to end the loop.
            if (pcmBytes < static_cast<size_t>(kBlock) * 4) break;
        }
        ThrowIfFailed(reader->CloseFile(), "CloseFile");
        std::cout << "4. decoded " << decoded.size() / 2 << " frames";
        if (decoded.size() / 2 != frames)
            std::cout << " (" << frames << " were written: the decoder hands back whole codec frames, with the "
                      << "silence the encoder added to fill them)";
        std::cout << "\n";
        // Up to 2048 frames may be missing, so 218452 of 220500 still pass, and extra frames are
        // accepted. The allowance is added on the left because subtracting it from an unsigned
        // count could wrap.
        bool good = decoded.size() / 2 + 2048 >= frames;
        std::cout << std::fixed << std::setprecision(1);
        const char* names[2] = {"left ", "right"};
        for (size_t c = 0; c < 2; ++c) {
            // The original is measured as well, rather than taken from kTones, so that both sides
            // carry the same rounding and method.
            const Measured written = Measure(signal, c);
            const Measured back = Measure(decoded, c);
            // A tone passes when it is less than 1 Hz and less than 0.5 dB away from what was
            // written. For the left channel that means roughly 439 to 441 Hz.
            const bool close = std::abs(back.frequency - written.frequency) < 1.0 && std::abs(back.levelDb - written.levelDb) < 0.5;
            good = good && close;
            std::cout << "   " << names[c] << ": " << back.frequency << " Hz at " << back.levelDb << " dBFS (written "
                      << written.frequency << " Hz at " << written.levelDb << " dBFS) " << (close ? "ok" : "DIFFERS") << "\n";
        }
        std::cout << (good ? "demo: the tones came back as written\n" : "demo: the decoded audio differs from the signal\n");
        if (scratch)
            std::cout << "demo: " << path << " was a temporary file and is gone; zemwma demo --out DIR keeps it\n";
        else
            std::cout << "demo: kept " << path << "\n";
        // The result becomes the command's return value, so a script can tell a failed comparison
        // from a good one without reading the text.
        return good ? 0 : 1;
    }

private:
    // Empty unless --out is given, which is how Run knows to use a temporary folder.
    std::string outDir_;
};

}  // namespace

std::unique_ptr<Command> MakeDemoCommand() { return std::make_unique<DemoCommand>(); }

}  // namespace zemwma
