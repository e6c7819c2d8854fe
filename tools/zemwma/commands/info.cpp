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
#include "host/component_objects.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/stream_codec.h"

namespace zemwma {

namespace {

class JsonWriter final : public AudioInfoVisitor {
public:
    explicit JsonWriter(nlohmann::ordered_json& out) : out_(out) {}
    void Number(const char* name, LONG value) override { out_[name] = value; }
    void Position(const char* name, const VARIANT& value) override {
        out_[name] = value.vt == VT_I4 ? static_cast<LONGLONG>(value.lVal) : value.llVal;
    }
    void Text(const char* name, const std::string& value) override { out_[name] = value; }
    void Rate(const char* name, DOUBLE value) override { out_[name] = value; }
    void Mask(const char* name, ULONG value) override { out_[name] = value; }

private:
    nlohmann::ordered_json& out_;
};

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
        // Read (and closed again) before the file object opens the file, so that a header of many
        // attributes is not held by two readers at once.
        const std::optional<StreamCodec> codec = ReadStreamCodec(file_);
        auto audioFile = OpenForReading(file_);
        zem::atl::ComPtr<IAudioInfo> info;
        ThrowIfFailed(audioFile->get_AudioInfo(info.put()), "AudioFileWMA3.AudioInfo");
        if (json_) {
            nlohmann::ordered_json json;
            JsonWriter writer(json);
            VisitAudioInfo(info.get(), writer);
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
