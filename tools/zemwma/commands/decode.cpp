// zemwma decode FILE OUT [--start-ms MS | --start-sample N] [--frames N] [--block N]: the PCM of a
// file, read through the component in blocks of --block frames, into a WAV file or, for OUT "-",
// raw and interleaved onto standard output.
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/safearray.h"
#include "atl/variant.h"
#include "commands/commands.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/text.h"

namespace zemwma {

namespace {

constexpr OLECHAR kFileProgId[] = u"ZemAudioFileWMA3.AudioFileWMA3";
constexpr LONG kFromStart = 3;
constexpr uint16_t kExtensibleTag = 0xFFFE;

// The wave format at the front of every array ReadFile hands out.
struct PcmFormat {
    uint16_t tag = 0, channels = 0, bitsPerSample = 0;
    uint32_t rate = 0, channelMask = 0;
    // Offset of the first PCM byte in the array.
    size_t headerBytes = 0;
    // Gives 0 without channels or with fewer than 8 bits. ParseHeader refuses such formats, so Run
    // can divide by the result.
    size_t FrameBytes() const { return static_cast<size_t>(bitsPerSample / 8) * channels; }
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned before the shift, because as an int a value of 0x80 or more
// would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Reads the fields at their fixed offsets. A format that is returned has a header that fits in the
// array and a frame size above zero; Run relies on both when it subtracts and divides. Anything
// else throws HostError.
PcmFormat ParseHeader(const uint8_t* bytes, size_t size) {
    if (size < 18) throw HostError("ReadFile: an array without its wave format");
    PcmFormat f;
    f.tag = Le16(bytes);
    f.channels = Le16(bytes + 2);
    f.rate = Le32(bytes + 4);
    f.bitsPerSample = Le16(bytes + 14);
    // The extra size at offset 16 comes on top of the 18 fixed bytes: 0 gives 18, 22 gives 40.
    f.headerBytes = 18 + Le16(bytes + 16);
    if (f.headerBytes > size) throw HostError("ReadFile: an array shorter than its wave format");
    // The mask is read only when the header is long enough for the whole extensible format.
    // Otherwise it stays 0 and ChannelMap names no speakers.
    if (f.tag == kExtensibleTag && f.headerBytes >= 40) f.channelMask = Le32(bytes + 20);
    if (f.FrameBytes() == 0) throw HostError("ReadFile: a wave format without whole frames");
    return f;
}

// Where the frames go: standard output as they are, or a WAV file.
class PcmSink {
public:
    explicit PcmSink(std::string path) : path_(std::move(path)) {}
    PcmSink(const PcmSink&) = delete;
    PcmSink& operator=(const PcmSink&) = delete;
    // Closes a WAV file left open when a later read or write throws before Finish is reached.
    ~PcmSink() {
        if (wav_) sf_close(wav_);
    }

    void Write(const PcmFormat& format, const uint8_t* pcm, size_t bytes) {
        if (path_ == "-") {
            if (bytes && std::fwrite(pcm, 1, bytes, stdout) != bytes) throw HostError("cannot write standard output");
            return;
        }
        // Opening waits for the first write because rate, channels and sample width are known only
        // from the first array's header.
        if (!wav_) Open(format);
        // sf_write_raw counts bytes, not frames, and stores them unconverted. The count must be a
        // multiple of the frame size, which Run ensures by trimming.
        if (bytes && sf_write_raw(wav_, pcm, static_cast<sf_count_t>(bytes)) != static_cast<sf_count_t>(bytes))
            throw HostError(path_ + ": " + sf_strerror(wav_));
    }
    // A WAV file is written even when the stream held no frames.
    void Finish(const PcmFormat& format) {
        if (path_ == "-") {
            std::fflush(stdout);
            return;
        }
        if (!wav_) Open(format);
        if (sf_close(wav_) != 0) throw HostError(path_ + ": cannot finish the file");
        wav_ = nullptr;
    }

private:
    void Open(const PcmFormat& format) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(format.rate);
        info.channels = format.channels;
        int sampleFormat = 0;
        // The file's sample format must match the width of the incoming samples, since the bytes
        // are written as they are. Another width, such as 20 bits, throws before the file is
        // created.
        switch (format.bitsPerSample) {
            case 8: sampleFormat = SF_FORMAT_PCM_U8; break;
            case 16: sampleFormat = SF_FORMAT_PCM_16; break;
            case 24: sampleFormat = SF_FORMAT_PCM_24; break;
            case 32: sampleFormat = SF_FORMAT_PCM_32; break;
            default: throw HostError("no WAV sample format for " + std::to_string(format.bitsPerSample) + " bits");
        }
        // Above two channels the speakers must be named, which needs the extensible format.
        info.format = (format.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | sampleFormat;
        wav_ = sf_open(path_.c_str(), SFM_WRITE, &info);
        // No handle exists after a failed open; with null, sf_strerror gives the reason for that
        // failure.
        if (!wav_) throw HostError(path_ + ": " + sf_strerror(nullptr));
        std::vector<int> map = ChannelMap(format);
        if (!map.empty())
            sf_command(wav_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    }

    // The speakers of the mask in channel order; empty when the mask does not name every channel.
    static std::vector<int> ChannelMap(const PcmFormat& format) {
        // The index is the bit number in the mask. A mask of 0x3F on 6 channels yields left,
        // right, center, LFE, rear left and rear right.
        static constexpr int kSpeakers[] = {
            SF_CHANNEL_MAP_LEFT,           SF_CHANNEL_MAP_RIGHT,          SF_CHANNEL_MAP_CENTER,
            SF_CHANNEL_MAP_LFE,            SF_CHANNEL_MAP_REAR_LEFT,      SF_CHANNEL_MAP_REAR_RIGHT,
            SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, SF_CHANNEL_MAP_REAR_CENTER,
            SF_CHANNEL_MAP_SIDE_LEFT,      SF_CHANNEL_MAP_SIDE_RIGHT,     SF_CHANNEL_MAP_TOP_CENTER,
            SF_CHANNEL_MAP_TOP_FRONT_LEFT, SF_CHANNEL_MAP_TOP_FRONT_CENTER, SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
            SF_CHANNEL_MAP_TOP_REAR_LEFT,  SF_CHANNEL_MAP_TOP_REAR_CENTER, SF_CHANNEL_MAP_TOP_REAR_RIGHT};
        std::vector<int> map;
        for (size_t bit = 0; bit < std::size(kSpeakers); ++bit)
            if (format.channelMask & (1u << bit)) map.push_back(kSpeakers[bit]);
        // Too many speakers are turned down as well as too few: 0x3F on 2 channels collects 6
        // entries and ends up empty, and Open then sets no map.
        if (map.size() != format.channels) map.clear();
        return map;
    }

    std::string path_;
    SNDFILE* wav_ = nullptr;
};

class DecodeCommand final : public Command {
public:
    const char* Name() const override { return "decode"; }
    const char* Summary() const override { return "Decode a WMA file to a WAV file or to raw PCM on standard output"; }
    void Configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "The WMA/ASF file")->required();
        sub.add_option("OUT", out_, "The WAV file to write, or - for raw interleaved PCM on standard output")
            ->required();
        auto* ms = sub.add_option("--start-ms", startMs_, "Start at this millisecond");
        auto* sample = sub.add_option("--start-sample", startSample_, "Start at this sample frame");
        // Each option excludes the other, so Seek finds at most one of them set.
        ms->excludes(sample);
        sample->excludes(ms);
        // Zero passes the check: the loop then makes one read of 0 frames and stops.
        sub.add_option("--frames", frames_, "Decode at most this many frames")->check(CLI::NonNegativeNumber);
        // The upper bound, 16777216 frames, keeps the value within LONG for the cast in Run.
        sub.add_option("--block", block_, "Frames per read")->check(CLI::Range(1, 1 << 24));
    }

    int Run() override {
        EnsureModulesRegistered();
        CLSID clsid{};
        ThrowIfFailed(CLSIDFromProgID(kFileProgId, &clsid), "CLSIDFromProgID " + Utf8(kFileProgId));
        zem::atl::ComPtr<IAudioFileWMA3> audioFile;
        ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, audioFile.put_void()),
                      "CoCreateInstance " + Utf8(kFileProgId));
        ThrowIfFailed(audioFile->OpenFile(zem::atl::Bstr(file_).get()), "OpenFile " + file_);
        // Must come before the first ReadFile, so that the loop begins at the requested position.
        Seek(audioFile.get());

        // Made only after the open and the seek succeeded, and it opens OUT no earlier than the
        // first write. A failure up to there leaves an existing output file untouched.
        PcmSink sink(out_);
        PcmFormat format;
        std::optional<int64_t> left = frames_;
        for (;;) {
            // With --frames 10000 and the default block the requests are 4096, 4096 and 1808
            // frames. Without --frames each request is a full block.
            const LONG wanted = static_cast<LONG>(left ? std::min<int64_t>(*left, block_) : block_);
            SAFEARRAY* raw = nullptr;
            const HRESULT hr = audioFile->ReadFile(wanted, &raw);
            // Takes hold of the array before the result is checked, so one handed out along with a
            // failure is released too.
            zem::atl::SafeArrayPtr array(raw);
            ThrowIfFailed(hr, "ReadFile");
            // Declared after the array, so it is destroyed first and the data is unlocked before
            // the array goes away.
            zem::atl::SafeArrayDataLock lock;
            ThrowIfFailed(lock.Acquire(array.get()), "ReadFile array");
            const auto bytes = lock.bytes();
            format = ParseHeader(bytes.data(), bytes.size());
            const size_t pcmBytes = bytes.size() - format.headerBytes;
            // Bytes beyond the last whole frame are left out: with 4-byte frames, 4098 bytes of
            // PCM are written as 4096 and count as 1024 frames.
            sink.Write(format, bytes.data() + format.headerBytes, pcmBytes - pcmBytes % format.FrameBytes());
            const size_t got = pcmBytes / format.FrameBytes();
            if (left) *left -= static_cast<int64_t>(got);
            // A short read is the end of the stream.
            if (got < static_cast<size_t>(wanted) || (left && *left == 0) || wanted == 0) break;
        }
        sink.Finish(format);
        return 0;
    }

private:
    void Seek(IAudioFileWMA3* audioFile) {
        if (!startMs_ && !startSample_) return;
        // The number alone carries no unit; the method called below decides whether it means
        // milliseconds or sample frames.
        zem::atl::Variant target = zem::atl::Variant::MakeI8(startMs_ ? *startMs_ : *startSample_);
        VARIANT reached;
        VariantInit(&reached);
        const HRESULT hr = startMs_ ? audioFile->SeekFileToMs(*target, kFromStart, &reached)
                                    : audioFile->SeekFileToSample(*target, kFromStart, &reached);
        // Cleared before the result is checked, because ThrowIfFailed may leave the function. The
        // position reached is not used.
        VariantClear(&reached);
        ThrowIfFailed(hr, startMs_ ? "SeekFileToMs" : "SeekFileToSample");
    }

    std::string file_;
    std::string out_;
    std::optional<int64_t> startMs_;
    std::optional<int64_t> startSample_;
    // Unset means reading until the stream ends.
    std::optional<int64_t> frames_;
    int64_t block_ = 4096;
};

}  // namespace

std::unique_ptr<Command> MakeDecodeCommand() { return std::make_unique<DecodeCommand>(); }

}  // namespace zemwma
