// zemwma decode FILE OUT [--start-ms MS | --start-sample N] [--frames N] [--block N] [--jobs N]: the
// PCM of a file, read through the component in blocks of --block frames, into a WAV, FLAC or Ogg
// file (by OUT's extension) or, for OUT "-", raw and interleaved onto standard output. --jobs is
// the number of threads the media runtime decodes on ahead of the reads (ZEM_DECODE_JOBS, which
// the runtime reads when it opens a file; by default the processors, at most 8).
#include "host/sound_library.h"
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/safearray.h"
#include "atl/variant.h"
#include "commands/commands.h"
#include "host/component_objects.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/output_file.h"
#include "host/system.h"
#include "host/text.h"

namespace zemwma {

namespace {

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

// The bytes of an array ReadFile handed out. The array is ours alone until it is destroyed, so
// its bytes are read from the descriptor, without the lock calls an array others hold would need.
std::span<const uint8_t> BytesOf(const SAFEARRAY* array) {
    if (!array || array->cDims != 1 || array->cbElements != 1 || (!array->pvData && array->rgsabound[0].cElements))
        throw HostError("ReadFile: an array that is not a vector of bytes");
    return {static_cast<const uint8_t*>(array->pvData), array->rgsabound[0].cElements};
}

// The files decode writes, by the output's extension (any case). The Windows build's libsndfile
// has no codec libraries: WAV only there.
struct OutputKind {
    const char* extension;
    int container;
    int mostBits;  // the widest integer samples the container holds; 0: it stores its own coding
};

constexpr OutputKind kOutputKinds[] = {
    {".wav", SF_FORMAT_WAV, 32},
#if !defined(_WIN32)
    {".flac", SF_FORMAT_FLAC, 24},
    {".ogg", SF_FORMAT_OGG, 0},
    {".oga", SF_FORMAT_OGG, 0},
#endif
};
#if defined(_WIN32)
constexpr const char kOutputKindsText[] = ".wav files";
#else
constexpr const char kOutputKindsText[] = ".wav, .flac or .ogg files";
#endif

#if defined(_WIN32)
// Sizes and offsets of 64 bits on 32-bit Windows too.
using FileStatus = struct _stati64;
inline int StatusOf(int fd, FileStatus* st) { return _fstati64(fd, st); }
inline int64_t SeekTo(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }
inline int ReadBytes(int fd, void* bytes, size_t count) { return _read(fd, bytes, static_cast<unsigned>(count)); }
inline int WriteBytes(int fd, const void* bytes, size_t count) { return _write(fd, bytes, static_cast<unsigned>(count)); }
#else
using FileStatus = struct stat;
inline int StatusOf(int fd, FileStatus* st) { return ::fstat(fd, st); }
inline int64_t SeekTo(int fd, int64_t offset, int whence) { return ::lseek(fd, offset, whence); }
inline ssize_t ReadBytes(int fd, void* bytes, size_t count) { return ::read(fd, bytes, count); }
inline ssize_t WriteBytes(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); }
#endif

const OutputKind* KindOfOutput(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const OutputKind& kind : kOutputKinds)
        if (extension == kind.extension) return &kind;
    return nullptr;
}

// libsndfile's file access over the output file's descriptor, keeping the errno of a failed write.
struct DescriptorIo {
    int fd = -1;
    int lastError = 0;

    static DescriptorIo& Of(void* user) { return *static_cast<DescriptorIo*>(user); }
    static sf_count_t Length(void* user) {
        FileStatus st {};
        return StatusOf(Of(user).fd, &st) == 0 ? st.st_size : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) { return SeekTo(Of(user).fd, offset, whence); }
    static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
        const auto got = ReadBytes(Of(user).fd, ptr, static_cast<size_t>(count));
        return got < 0 ? 0 : got;
    }
    static sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
        auto& io = Of(user);
        const auto* bytes = static_cast<const uint8_t*>(ptr);
        sf_count_t done = 0;
        while (done < count) {
            const auto put = WriteBytes(io.fd, bytes + done, static_cast<size_t>(count - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                io.lastError = put < 0 ? errno : ENOSPC;
                break;
            }
            done += put;
        }
        return done;
    }
    static sf_count_t Tell(void* user) { return SeekTo(Of(user).fd, 0, SEEK_CUR); }
};

// Where the frames go: standard output as they are, or a WAV, FLAC or Ogg file
// that replaces the output only once it is whole.
class PcmSink {
public:
    PcmSink(std::string path, const OutputKind* kind) : path_(std::move(path)), kind_(kind) {}
    PcmSink(const PcmSink&) = delete;
    PcmSink& operator=(const PcmSink&) = delete;
    ~PcmSink() {
        if (sound_) snd::sf_close(sound_);
    }

    // `frames` whole frames of `format` at `pcm`.
    void Write(const PcmFormat& format, const uint8_t* pcm, size_t frames) {
        const size_t bytes = frames * format.FrameBytes();
        if (!kind_) {
            // Small reads are gathered here too: a write call per frame would cost more than the read.
            if (bytes > kGatheredBytes - rawUsed_) WriteRaw();
            if (bytes >= kGatheredBytes) {
                WriteRawBytes(pcm, bytes);
            } else if (bytes <= 16) {
                // A frame or two: two fixed-size copies that may overlap, cheaper than a call.
                for (size_t i = 0; i < bytes; ++i) raw_[rawUsed_ + i] = pcm[i];
                rawUsed_ += bytes;
            } else {
                std::memcpy(raw_.get() + rawUsed_, pcm, bytes);
                rawUsed_ += bytes;
            }
            return;
        }
        if (!sound_) Open(format);
        // Small reads are gathered: libsndfile writes every call through to the file.
        const size_t samples = frames * format.channels;
        const size_t at = wide_.size();
        wide_.resize(at + samples);
        Widen(format, pcm, wide_.data() + at, samples);
        if (wide_.size() >= kGatheredSamples) WriteGathered(format);
    }
    // A file is written even when the stream held no frames.
    void Finish(const PcmFormat& format) {
        if (!kind_) {
            WriteRaw();
            if (std::fflush(stdout) != 0) throw HostError(std::string("standard output: ") + std::strerror(errno));
            return;
        }
        if (!sound_) Open(format);
        WriteGathered(format);
        const int closed = snd::sf_close(sound_);
        sound_ = nullptr;
        if (closed != 0 || io_.lastError) throw HostError(WriteFailure());
        file_->Commit();
    }

private:
    void Open(const PcmFormat& format) {
        if (format.bitsPerSample != 8 && format.bitsPerSample != 16 && format.bitsPerSample != 24 &&
            format.bitsPerSample != 32)
            throw HostError(path_ + ": no sample format for " + std::to_string(format.bitsPerSample) + " bits");
        SF_INFO info{};
        info.samplerate = static_cast<int>(format.rate);
        info.channels = format.channels;
        info.format = kind_->container;
        if (kind_->container == SF_FORMAT_OGG) {
            info.format |= SF_FORMAT_VORBIS;
        } else {
            if (format.bitsPerSample > kind_->mostBits)
                throw HostError(path_ + ": a " + kind_->extension + " file holds at most " +
                                std::to_string(kind_->mostBits) + "-bit samples; the stream has " +
                                std::to_string(format.bitsPerSample));
            // Above two channels the speakers must be named, which needs the extensible format.
            if (kind_->container == SF_FORMAT_WAV && format.channels > 2) info.format = SF_FORMAT_WAVEX;
            switch (format.bitsPerSample) {
                case 8: info.format |= kind_->container == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8; break;
                case 16: info.format |= SF_FORMAT_PCM_16; break;
                case 24: info.format |= SF_FORMAT_PCM_24; break;
                default: info.format |= SF_FORMAT_PCM_32; break;
            }
        }
        if (!snd::sf_format_check(&info))
            throw HostError(path_ + ": a " + std::string(kind_->extension) + " file cannot hold " +
                            std::to_string(format.channels) + " channels at " + std::to_string(format.rate) + " Hz");
        file_.emplace(path_);
        io_.fd = file_->Descriptor();
        SF_VIRTUAL_IO calls{&DescriptorIo::Length, &DescriptorIo::Seek, &DescriptorIo::Read, &DescriptorIo::Write,
                            &DescriptorIo::Tell};
        sound_ = snd::sf_open_virtual(&calls, SFM_WRITE, &info, &io_);
        if (!sound_) throw HostError(WriteFailure());
        std::vector<int> map = ChannelMap(format);
        if (!map.empty())
            snd::sf_command(sound_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    }

    void WriteRaw() {
        WriteRawBytes(raw_.get(), rawUsed_);
        rawUsed_ = 0;
    }
    static void WriteRawBytes(const uint8_t* bytes, size_t size) {
        if (size && std::fwrite(bytes, 1, size, stdout) != size)
            throw HostError(std::string("standard output: ") + std::strerror(errno));
    }

    void WriteGathered(const PcmFormat& format) {
        const auto frames = static_cast<sf_count_t>(wide_.size() / format.channels);
        if (frames != 0 && snd::sf_writef_int(sound_, wide_.data(), frames) != frames) throw HostError(WriteFailure());
        wide_.clear();
    }

    // The system's reason when a write failed, else libsndfile's.
    std::string WriteFailure() const {
        return path_ + ": " + (io_.lastError ? std::strerror(io_.lastError) : snd::sf_strerror(sound_));
    }

    // Frames as 32-bit integers, which libsndfile brings to the file's sample size without loss.
    static void Widen(const PcmFormat& format, const uint8_t* pcm, int32_t* wide, size_t samples) {
        for (size_t i = 0; i < samples; ++i) {
            switch (format.bitsPerSample) {
                case 8: wide[i] = static_cast<int32_t>(static_cast<uint32_t>(pcm[i] ^ 0x80) << 24); break;
                case 16: wide[i] = static_cast<int32_t>(static_cast<uint32_t>(Le16(pcm + 2 * i)) << 16); break;
                case 24:
                    wide[i] = static_cast<int32_t>((pcm[3 * i] << 8) | (pcm[3 * i + 1] << 16) |
                                                   (static_cast<uint32_t>(pcm[3 * i + 2]) << 24));
                    break;
                default: wide[i] = static_cast<int32_t>(Le32(pcm + 4 * i)); break;
            }
        }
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
    const OutputKind* kind_;  // nullptr: standard output
    std::optional<OutputFile> file_;
    DescriptorIo io_;
    SNDFILE* sound_ = nullptr;
    static constexpr size_t kGatheredSamples = 1 << 16;
    std::vector<int32_t> wide_;  // frames not yet handed to libsndfile
    static constexpr size_t kGatheredBytes = 1 << 18;
    std::unique_ptr<uint8_t[]> raw_ = std::make_unique<uint8_t[]>(kGatheredBytes);  // not yet on standard output
    size_t rawUsed_ = 0;
};

class DecodeCommand final : public Command {
public:
    const char* Name() const override { return "decode"; }
    const char* Summary() const override {
        return "Decode a WMA file to a WAV, FLAC or Ogg file or to raw PCM on standard output";
    }
    void Configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "The WMA/ASF file")->required();
        sub.add_option("OUT", out_,
                       "The file to write (.wav, .flac, .ogg), or - for raw interleaved PCM on standard output")
            ->required();
        auto* ms = sub.add_option("--start-ms", startMs_, "Start at this millisecond");
        auto* sample = sub.add_option("--start-sample", startSample_, "Start at this sample frame");
        ms->excludes(sample);
        sample->excludes(ms);
        sub.add_option("--frames", frames_, "Decode at most this many frames (0 or more)");
        sub.add_option("--block", block_, "Frames per read")->check(CLI::Range(1, 1 << 24));
        sub.add_option("--jobs", jobs_, "Threads that decode ahead (1: none; default the processors, at most 8)")
            ->check(CLI::Range(1, 8));
    }

    int Run() override {
        if (frames_ && *frames_ < 0) throw UsageError("--frames " + std::to_string(*frames_) + ": must be 0 or more");
        if (startMs_ && *startMs_ < 0)
            throw UsageError("--start-ms " + std::to_string(*startMs_) + ": must be 0 or more");
        if (startSample_ && *startSample_ < 0)
            throw UsageError("--start-sample " + std::to_string(*startSample_) + ": must be 0 or more");
        const OutputKind* kind = nullptr;
        if (out_ != "-") {
            RefuseOutputOverInput(file_, out_);
            kind = KindOfOutput(out_);
            if (!kind) throw UsageError(out_ + ": decode writes " + kOutputKindsText + ", or - for raw PCM");
            RequireOutputTarget(out_);
        } else {
            BinaryStandardOutput();
        }
        if (jobs_) {
#if defined(_WIN32)
            _putenv_s("ZEM_DECODE_JOBS", std::to_string(*jobs_).c_str());
#else
            ::setenv("ZEM_DECODE_JOBS", std::to_string(*jobs_).c_str(), 1);
#endif
        }
        auto audioFile = OpenForReading(file_);
        Seek(audioFile.get());

        PcmSink sink(out_, kind);
        PcmFormat format;
        std::optional<int64_t> left = frames_;
        int64_t written = 0;
        for (;;) {
            const LONG wanted = static_cast<LONG>(left ? std::min<int64_t>(*left, block_) : block_);
            SAFEARRAY* raw = nullptr;
            const HRESULT hr = audioFile->ReadFile(wanted, &raw);
            zem::atl::SafeArrayPtr array(raw);
            ThrowIfFailed(hr, "ReadFile");
            const std::span<const uint8_t> bytes = BytesOf(array.get());
            format = ParseHeader(bytes.data(), bytes.size());
            const size_t pcmBytes = bytes.size() - format.headerBytes;
            // Mostly the whole request comes back, which needs no division to count.
            const size_t got = pcmBytes == static_cast<size_t>(wanted) * format.FrameBytes()
                                   ? static_cast<size_t>(wanted)
                                   : pcmBytes / format.FrameBytes();
            sink.Write(format, bytes.data() + format.headerBytes, got);
            if (left) *left -= static_cast<int64_t>(got);
            written += static_cast<int64_t>(got);
            // A short read is the end of the stream.
            if (got < static_cast<size_t>(wanted) || (left && *left == 0) || wanted == 0) break;
        }
        // Nothing where something was asked for is a failure, and the output is not kept.
        if (written == 0 && !(frames_ && *frames_ == 0)) throw HostError(WhyNothing(audioFile.get()));
        sink.Finish(format);
        return 0;
    }

private:
    std::string WhyNothing(IAudioFileWMA3* audioFile) const {
        zem::atl::ComPtr<IAudioInfo> info;
        int64_t duration = -1, samples = -1;
        if (SUCCEEDED(audioFile->get_AudioInfo(info.put())) && info) {
            zem::atl::Variant value;
            if (SUCCEEDED(info->get_Duration(value.put())) && SUCCEEDED(VariantChangeType(value.get(), value.get(), 0, VT_I8)))
                duration = value.get()->llVal;
            zem::atl::Variant count;
            if (SUCCEEDED(info->get_Samples(count.put())) && SUCCEEDED(VariantChangeType(count.get(), count.get(), 0, VT_I8)))
                samples = count.get()->llVal;
        }
        if (startMs_ && duration >= 0 && *startMs_ >= duration)
            return "nothing decoded: --start-ms " + std::to_string(*startMs_) + " is at or beyond the end of " + file_ +
                   ", which lasts " + std::to_string(duration) + " ms";
        if (startSample_ && samples >= 0 && *startSample_ >= samples)
            return "nothing decoded: --start-sample " + std::to_string(*startSample_) + " is at or beyond the end of " +
                   file_ + ", which holds " + std::to_string(samples) + " sample frames";
        return "nothing decoded: " + file_ + " holds no audio that decodes (its data is missing or damaged)";
    }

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
    std::optional<int64_t> frames_;
    int64_t block_ = 4096;
    std::optional<int> jobs_;
};

}  // namespace

std::unique_ptr<Command> MakeDecodeCommand() { return std::make_unique<DecodeCommand>(); }

}  // namespace zemwma
