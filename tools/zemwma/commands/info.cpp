// zemwma info FILE [--json]: the thirteen AudioInfo properties of a file opened for reading, and
// the codec its stream was written with.
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "commands/commands.h"
#include "commands/tags.h"
#include "host/audio_info_printer.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/stream_codec.h"
#include "host/text.h"

namespace zemwma {

namespace {

constexpr OLECHAR kFileProgId[] = OLESTR("ZemAudioFileWMA3.AudioFileWMA3");

nlohmann::ordered_json InfoAsJson(IAudioInfo* info) {
    nlohmann::ordered_json out;
    auto number = [&](const char* name, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(LONG*)) {
        LONG value = 0;
        ThrowIfFailed((info->*get)(&value), std::string("AudioInfo.") + name);
        out[name] = value;
    };
    auto position = [&](const char* name, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(VARIANT*)) {
        VARIANT value;
        VariantInit(&value);
        ThrowIfFailed((info->*get)(&value), std::string("AudioInfo.") + name);
        out[name] = value.vt == VT_I4 ? static_cast<LONGLONG>(value.lVal) : value.llVal;
        VariantClear(&value);
    };
    number("SampleRate", &IAudioInfo::get_SampleRate);
    number("Bitrate", &IAudioInfo::get_Bitrate);
    position("Duration", &IAudioInfo::get_Duration);
    position("Samples", &IAudioInfo::get_Samples);
    number("Channels", &IAudioInfo::get_Channels);
    number("SampleSize", &IAudioInfo::get_SampleSize);
    number("FormatTag", &IAudioInfo::get_FormatTag);
    zem::atl::Bstr text;
    ThrowIfFailed(info->get_FormatString(text.put()), "AudioInfo.FormatString");
    out["FormatString"] = text.ToUtf8();
    number("BlockAlign", &IAudioInfo::get_BlockAlign);
    DOUBLE rate = 0;
    ThrowIfFailed(info->get_CompressRate(&rate), "AudioInfo.CompressRate");
    out["CompressRate"] = rate;
    position("Size", &IAudioInfo::get_Size);
    position("Position", &IAudioInfo::get_Position);
    LONG mask = 0;
    ThrowIfFailed(info->get_ChannelsMask(&mask), "AudioInfo.ChannelsMask");
    out["ChannelsMask"] = static_cast<ULONG>(mask);
    return out;
}

class InfoCommand final : public Command {
public:
    const char* Name() const override { return "info"; }
    const char* Summary() const override { return "Open a WMA file and show its AudioInfo"; }
    void Configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "The WMA/ASF file")->required();
        sub.add_flag("--json", json_, "One JSON object keyed by the AudioInfo property names");
    }
    int Run() override {
        RefuseSpecialInput(file_);
        EnsureModulesRegistered();
        CLSID clsid{};
        ThrowIfFailed(CLSIDFromProgID(kFileProgId, &clsid), "CLSIDFromProgID " + Utf8(kFileProgId));
        zem::atl::ComPtr<IAudioFileWMA3> audioFile;
        ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, audioFile.put_void()),
                      "CoCreateInstance " + Utf8(kFileProgId));
        // Read (and closed again) before the file object opens the file, so that a header of many
        // attributes is not held by two readers at once.
        const std::optional<StreamCodec> codec = ReadStreamCodec(file_);
        ThrowIfFailed(audioFile->OpenFile(zem::atl::Bstr(file_).get()), "OpenFile " + file_,
                      [&] { return WhyUnreadable(file_); });
        zem::atl::ComPtr<IAudioInfo> info;
        ThrowIfFailed(audioFile->get_AudioInfo(info.put()), "AudioFileWMA3.AudioInfo");
        if (json_) {
            auto json = InfoAsJson(info.get());
            // Not AudioInfo properties: what the stream's own format says.
            json["Codec"] = codec ? nlohmann::ordered_json(codec->name) : nullptr;
            json["CodecFormatTag"] = codec ? nlohmann::ordered_json(codec->formatTag) : nullptr;
            AddTagsAsJson(file_, json);
            std::cout << json.dump() << "\n";
        } else {
            std::cout << file_ << "\n";
            PrintAudioInfo(info.get(), std::cout, codec ? codec->Describe() : "unknown (the media runtime did not describe the stream)");
        }
        return 0;
    }

private:
    std::string file_;
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace zemwma
