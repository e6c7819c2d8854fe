/*
 * Loads the runtime module once per process, gets its exported factories by name, and hands the
 * tests COM objects made through them. On top of that it builds profiles from stock text, makes
 * PCM test tones, drives a writer from profile to finished file, and decodes the result by two
 * independent routes whose bytes can be compared. Setup that fails throws std::runtime_error, but
 * profileFromText answers a refused text with null and writeFile hands back the HRESULT for the
 * test to assert on.
 */
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "zem/asf/utf16.h"
#include "zem/profile/prx.h"
#include "zem/profile/profiles_file.h"

namespace writertest {

using zem::atl::ComPtr;

// The module is loaded on the first call and shared by later ones. If the constructor throws, the
// static stays unset and the next call tries again.
Runtime& Runtime::get() {
    static Runtime runtime;
    return runtime;
}

// ZEMWMA_BIN names the folder that holds the module: with /opt/bin, /opt/bin/wmvcore.so is loaded.
// The four factories are checked together at the end, so the methods below can call their pointers
// without a null test.
Runtime::Runtime() {
    const char* bin = std::getenv("ZEMWMA_BIN");
    if (!bin) throw std::runtime_error("ZEMWMA_BIN is not set");
    const std::u16string path = zem::asf::fromUtf8(std::string(bin) + "/wmvcore.so");
    if (!module_.load(path.c_str())) throw std::runtime_error("wmvcore.so does not load");
    createWriter_ = module_.resolve<PFN_WMCreateWriter>("WMCreateWriter");
    createReader_ = module_.resolve<PFN_WMCreateSyncReader>("WMCreateSyncReader");
    createManager_ = module_.resolve<PFN_WMCreateProfileManager>("WMCreateProfileManager");
    createNetworkSink_ = module_.resolve<PFN_WMCreateWriterNetworkSink>("WMCreateWriterNetworkSink");
    if (!createWriter_ || !createReader_ || !createManager_ || !createNetworkSink_) throw std::runtime_error("factory missing");
}

ComPtr<IWMWriter> Runtime::writer() const {
    ComPtr<IWMWriter> writer;
    if (FAILED(createWriter_(nullptr, writer.put()))) throw std::runtime_error("WMCreateWriter failed");
    return writer;
}

ComPtr<IWMSyncReader> Runtime::reader() const {
    ComPtr<IWMSyncReader> reader;
    if (FAILED(createReader_(nullptr, WMT_RIGHT_PLAYBACK, reader.put()))) throw std::runtime_error("reader");
    return reader;
}

ComPtr<IWMProfileManager> Runtime::profileManager() const {
    ComPtr<IWMProfileManager> manager;
    if (FAILED(createManager_(manager.put()))) throw std::runtime_error("profile manager");
    return manager;
}

ComPtr<IWMWriterNetworkSink> Runtime::networkSink() const {
    ComPtr<IWMWriterNetworkSink> sink;
    if (FAILED(createNetworkSink_(sink.put()))) throw std::runtime_error("WMCreateWriterNetworkSink failed");
    return sink;
}

// A refused text gives null instead of an exception, so a caller can tell refusal apart from a
// broken setup. The manager is a temporary, released once the load statement ends; the profile has
// to live on without it.
ComPtr<IWMProfile> Runtime::profileFromText(const std::u16string& text) const {
    ComPtr<IWMProfile> profile;
    if (FAILED(profileManager()->LoadProfileByData(text.c_str(), profile.put()))) return nullptr;
    return profile;
}

// Turns the null of profileFromText into an exception, so tests can pass the result's get()
// straight on.
ComPtr<IWMProfile> Runtime::stockProfile(const std::string& name) const {
    auto profile = profileFromText(stockProfileText(name));
    if (!profile) throw std::runtime_error("stock profile refused: " + name);
    return profile;
}

// The profiles are parsed once and kept. The name must match exactly, and an unknown name throws.
std::u16string stockProfileText(const std::string& name) {
    static const auto file = zem::profile::loadProfilesFile(ZEM_STOCK_PROFILES);
    if (!file) throw std::runtime_error("stock profiles do not load");
    for (const auto& profile : file->profiles)
        if (profile.name == name) return zem::profile::renderProfileUtf16(profile);
    throw std::runtime_error("no stock profile " + name);
}

std::vector<uint8_t> sine(uint32_t rate, uint16_t channels, uint64_t frames, double frequency, double amplitude) {
    // Two bytes per sample: 8820 stereo frames take 8820 * 2 * 2 = 35280 bytes.
    std::vector<uint8_t> out(frames * channels * 2);
    for (uint64_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            // Channel 1 runs at twice the pitch of channel 0, so swapped or mixed channels change
            // the bytes. The amplitude has to stay within 1, or the rounded value no longer fits
            // in 16 bits.
            const double value = amplitude * std::sin(2 * M_PI * frequency * (c + 1) * static_cast<double>(i) / rate);
            const auto sample = static_cast<int16_t>(std::lround(value * 32767));
            // Low byte first, as s16le wants it: sample -2 is stored as FE FF.
            out[(i * channels + c) * 2] = static_cast<uint8_t>(sample);
            out[(i * channels + c) * 2 + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
        }
    }
    return out;
}

std::u16string wide(const std::filesystem::path& path) { return zem::asf::fromUtf8(path.string()); }

// blockAlign, rate and blockFrames must not be zero: the first two are divisors, and with a zero
// blockFrames the loop would not advance. The profile and the file name have to be set before
// BeginWriting, which is refused without them.
HRESULT writeFile(IWMProfile* profile, const std::filesystem::path& out, const std::vector<uint8_t>& pcm,
                  uint32_t blockAlign, uint32_t rate, uint32_t blockFrames) {
    auto writer = Runtime::get().writer();
    RETURN_IF_FAILED(writer->SetProfile(profile));
    RETURN_IF_FAILED(writer->SetOutputFilename(wide(out).c_str()));
    RETURN_IF_FAILED(writer->BeginWriting());
    // Whole frames only; bytes of an incomplete last frame are not written.
    const uint64_t frames = pcm.size() / blockAlign;
    for (uint64_t first = 0; first < frames; first += blockFrames) {
        // The last block may be shorter: 10000 frames in blocks of 4096 go out as 4096, 4096 and
        // 1808.
        const uint64_t count = std::min<uint64_t>(blockFrames, frames - first);
        ComPtr<INSSBuffer> sample;
        RETURN_IF_FAILED(writer->AllocateSample(static_cast<DWORD>(count * blockAlign), sample.put()));
        BYTE* bytes = nullptr;
        DWORD length = 0;
        RETURN_IF_FAILED(sample->GetBufferAndLength(&bytes, &length));
        std::copy_n(pcm.data() + first * blockAlign, count * blockAlign, bytes);
        // Stamps are in units of 100 ns. Each is worked out from the absolute frame number, so
        // rounding does not add up: at 44100 Hz the second block of 4096 frames is stamped 928798.
        RETURN_IF_FAILED(writer->WriteSample(0, first * 10'000'000 / rate, 0, sample.get()));
    }
    RETURN_IF_FAILED(writer->Flush());
    return writer->EndWriting();
}

std::vector<uint8_t> decodeWithReader(const std::filesystem::path& file, QWORD start) {
    auto reader = Runtime::get().reader();
    if (FAILED(reader->Open(wide(file).c_str()))) throw std::runtime_error("reader refuses " + file.string());
    // A duration of 0 means up to the end of the file.
    if (start) reader->SetRange(start, 0);
    std::vector<uint8_t> out;
    for (;;) {
        ComPtr<INSSBuffer> sample;
        QWORD time = 0, duration = 0;
        DWORD flags = 0, output = 0;
        WORD stream = 0;
        const HRESULT hr = reader->GetNextSample(0, sample.put(), &time, &duration, &flags, &output, &stream);
        // The end of the stream is itself a failure code, so it has to be tested before FAILED or
        // each decode would end in an exception.
        if (hr == NS_E_NO_MORE_SAMPLES) break;
        if (FAILED(hr)) throw std::runtime_error("GetNextSample failed");
        BYTE* bytes = nullptr;
        DWORD length = 0;
        sample->GetBufferAndLength(&bytes, &length);
        out.insert(out.end(), bytes, bytes + length);
    }
    reader->Close();
    return out;
}

// Asks for raw s16le without a container header, so the output can be compared byte for byte with
// decodeWithReader.
std::vector<uint8_t> decodeWithFfmpeg(const std::filesystem::path& file) {
    return zem::support::run("ffmpeg -nostdin -v error -i " + shellQuoted(file) + " -f s16le -").out;
}

}  // namespace writertest
