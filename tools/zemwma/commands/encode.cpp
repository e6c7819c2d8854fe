// zemwma encode IN OUT.wma [--profile NAME|FILE] [--block N]: any file libsndfile
// reads, encoded through the component. Its PCM goes to WriteFile as it is, so
// that other rates and layouts pass through the component's converter.
#include "host/sound_library.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "commands/audio_arrays.h"
#include "commands/commands.h"
#include "host/component_objects.h"
#include "commands/format_choice.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/system.h"
#include "host/text.h"

namespace zemwma {

namespace {


// Lets unique_ptr close the source on every way out of Run, including the exceptions thrown in the
// middle of encoding.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { snd::sf_close(file); }
};

// Sources with more than 16 bits are handed over in 32 bits, so that the
// converter, not this host, decides how to bring them to the input's size.
bool WiderThan16Bits(int format) {
    // The mask strips the container type and byte order bits, leaving only the sample encoding.
    // Encodings not listed, such as 8-bit or 16-bit PCM, are read as 16 bits.
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return true;
    default: return false;
    }
}

// Turns libsndfile's channel map into the speaker bits of a Windows channel mask. Left, right,
// centre, LFE, rear left and rear right set bits 0 to 5, which gives 0x3F. It needs a channel
// count of at least 1, which Run has checked.
uint32_t SpeakerMask(SNDFILE* file, int channels) {
    std::vector<int> map(static_cast<size_t>(channels));
    // Mono and stereo take the default mask without asking for a map. So do files for which
    // sf_command reports no map.
    if (channels <= 2 || !snd::sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))))
        return DefaultSpeakerMask(static_cast<uint16_t>(channels));
    uint32_t mask = 0;
    for (int position : map) {
        int bit = -1;
        switch (position) {
        case SF_CHANNEL_MAP_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT: bit = 0; break;
        case SF_CHANNEL_MAP_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT: bit = 1; break;
        case SF_CHANNEL_MAP_CENTER: case SF_CHANNEL_MAP_FRONT_CENTER: bit = 2; break;
        case SF_CHANNEL_MAP_LFE: bit = 3; break;
        case SF_CHANNEL_MAP_REAR_LEFT: bit = 4; break;
        case SF_CHANNEL_MAP_REAR_RIGHT: bit = 5; break;
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: bit = 6; break;
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: bit = 7; break;
        case SF_CHANNEL_MAP_REAR_CENTER: bit = 8; break;
        case SF_CHANNEL_MAP_SIDE_LEFT: bit = 9; break;
        case SF_CHANNEL_MAP_SIDE_RIGHT: bit = 10; break;
        default: break;
        }
        // A position without a speaker bit, or one that appears twice, drops the whole map in
        // favour of the default. A mask that leaves this loop therefore has exactly one bit per
        // channel.
        if (bit < 0 || (mask & (1u << bit))) return DefaultSpeakerMask(static_cast<uint16_t>(channels));
        mask |= 1u << bit;
    }
    return mask;
}

class ProgressBar {
public:
    // Shown only on a terminal, so redirected error output gets no bar. The total > 0 test also
    // protects the division in Update.
    explicit ProgressBar(sf_count_t total) : total_(total), shown_(total > 0 && ErrorIsTerminal()) {}
    ~ProgressBar() { Finish(); }
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish() {
        // Resetting drawn_ to -1 makes a second call do nothing, so Run can finish the bar itself
        // and the destructor can do it again. On an exception the destructor alone ends the line.
        if (shown_ && drawn_ >= 0) std::fputc('\n', stderr);
        drawn_ = -1;
    }
    void Update(sf_count_t done) {
        if (!shown_) return;
        const int percent = static_cast<int>(done * 100 / total_);
        // Small blocks change the percentage rarely, so equal values are skipped and the terminal
        // is not redrawn for every array.
        if (percent == drawn_) return;
        drawn_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        // The carriage return draws over the previous bar. The first width cuts the string of
        // marks and the second pads an empty string: at 37 percent, 37 * 40 / 100 gives 14 marks
        // and 26 spaces.
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", kWidth - filled, "",
                     percent);
        std::fflush(stderr);
    }

private:
    sf_count_t total_;
    bool shown_;
    int drawn_ = -1;
};

bool HasWmaExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".wma" || extension == ".asf";
}

class EncodeCommand final : public Command {
public:
    const char* Name() const override { return "encode"; }
    const char* Summary() const override { return "Encode an audio file (WAV, FLAC, ...) into a WMA file"; }
    void Configure(CLI::App& sub) override {
        sub.add_option("input", input_, "Audio file that libsndfile reads")->required();
        sub.add_option("output", output_, "WMA file to write")->required();
        sub.add_option("--profile", profile_, "Stock profile name (see zemwma profiles) or a .prx file");
        // At least one frame is needed, since a read of zero frames would look like the end of the
        // source. The upper limit, 1048576 frames, bounds the buffer allocated in Run.
        sub.add_option("--block", block_, "Frames per array handed to WriteFile")->check(CLI::Range(1, 1 << 20));
        sub.add_flag("--force-name", forceName_, "Write the WMA file even when its name does not end in .wma or .asf");
    }
    int Run() override {
        // The name checks come first, before the source is opened or the output created, so a
        // mistyped command leaves the files untouched.
        RefuseSpecialInput(input_);
        RequireOutputTarget(output_);
        RefuseOutputOverInput(input_, output_);
        if (!forceName_ && !HasWmaExtension(output_))
            throw UsageError(output_ + ": encode writes WMA files, named .wma or .asf (--force-name writes it anyway)");
        SF_INFO info{};
        std::unique_ptr<SNDFILE, SndfileCloser> source(snd::sf_open(input_.c_str(), SFM_READ, &info));
        if (!source) throw HostError(CannotRead(input_));
        // Also keeps the later casts to uint16_t and the channel map's size within range.
        if (info.channels < 1 || info.channels > 8) throw HostError(input_ + ": " + std::to_string(info.channels) + " channels; 1 to 8 are encoded");
        // Checked before the output is created, so that an existing output stays as it is.
        if (info.frames <= 0) throw HostError(input_ + " holds no audio frames; nothing was written to " + output_);

        auto format = ChooseFormat(profile_);
        EnsureModulesRegistered();
        auto file = CreateComponentObject<IAudioFileWMA3>(kFileProgId, IID_IAudioFileWMA3);
        // The reason is wrapped in a lambda, so passing it does not yet load the media runtime
        // that WhyNotEncodable consults.
        ThrowIfFailed(file->SetFormat(format.get()), "SetFormat", [&] { return WhyNotEncodable(format.get()); });
        // Shared by the create, write and close calls, since trouble with the output can show up
        // at each of them.
        const auto whyUnwritable = [&] { return WhyUnwritable(output_); };
        ThrowIfFailed(file->CreateFile(zem::atl::Bstr(output_).get()), "CreateFile " + output_, whyUnwritable);

        PcmShape shape;
        shape.rate = static_cast<uint32_t>(info.samplerate);
        shape.channels = static_cast<uint16_t>(info.channels);
        // This choice also selects the read function below, so the two must stay in step: 32 goes
        // with sf_readf_int and 16 with sf_readf_short.
        shape.bitsPerSample = WiderThan16Bits(info.format) ? 32 : 16;
        shape.channelMask = SpeakerMask(source.get(), info.channels);

        ProgressBar progress(info.frames);
        // The readf functions count frames, not samples, so the buffer must hold block_ frames of
        // all channels. With 4096 frames of 32-bit stereo that is 4096 * 8 = 32768 bytes.
        std::vector<uint8_t> frames(static_cast<size_t>(block_) * shape.FrameBytes());
        sf_count_t done = 0;
        for (;;) {
            const sf_count_t got =
                shape.bitsPerSample == 32
                    ? snd::sf_readf_int(source.get(), reinterpret_cast<int*>(frames.data()), block_)
                    : snd::sf_readf_short(source.get(), reinterpret_cast<short*>(frames.data()), block_);
            // Zero means either the end of the source or a read error; sf_error tells them apart
            // after the loop.
            if (got <= 0) break;
            // Only the frames just read are passed on, because after a short last read the rest of
            // the buffer still holds older samples.
            WriteArray(file.get(),
                       MakeAudioArray(shape, std::span<const uint8_t>(frames.data(), static_cast<size_t>(got) * shape.FrameBytes())),
                       whyUnwritable);
            done += got;
            progress.Update(done);
        }
        // Without this test a source that breaks off halfway would be reported as a complete
        // encode.
        if (snd::sf_error(source.get()) != SF_ERR_NO_ERROR)
            throw HostError("reading " + input_ + ": " + snd::sf_strerror(source.get()));
        ThrowIfFailed(file->CloseFile(), "CloseFile " + output_, whyUnwritable);
        // A successful CloseFile is not taken as proof; the output must also be there under its
        // name.
        if (!FileExists(output_)) throw HostError(output_ + " could not be finished");
        // Ends the bar's line before the summary, as both may appear on the same terminal.
        progress.Finish();

        zem::atl::Bstr profileName;
        format->get_ProfileName(profileName.put());
        std::cout << output_ << ": " << done << " frames of " << input_ << " at " << info.samplerate << " Hz, "
                  << info.channels << (info.channels == 1 ? " channel" : " channels") << ", encoded with \""
                  << profileName.ToUtf8() << "\"\n";
        return 0;
    }

private:
    // An empty profile_ makes ChooseFormat return the stock profiles with their initial selection.
    std::string input_, output_, profile_;
    bool forceName_ = false;
    int block_ = 4096;
};

}  // namespace

std::unique_ptr<Command> MakeEncodeCommand() { return std::make_unique<EncodeCommand>(); }

}  // namespace zemwma
