#include "host/audio_info_printer.h"

#include <iomanip>
#include <sstream>
#include <string>

#include "atl/bstr.h"
#include "host/host_error.h"

namespace zemwma {

namespace {

std::string VariantText(const VARIANT& v) {
    switch (v.vt) {
        case VT_I4: return std::to_string(v.lVal) + " (VT_I4)";
        case VT_I8: return std::to_string(v.llVal) + " (VT_I8)";
        default: return "(type " + std::to_string(v.vt) + ")";
    }
}

void Line(std::ostream& out, const char* name, const std::string& value) {
    out << "  " << std::left << std::setw(14) << name << value << "\n";
}

}  // namespace

void PrintAudioInfo(IAudioInfo* info, std::ostream& out, const std::string& codec) {
    auto number = [&](const char* name, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(LONG*)) {
        LONG value = 0;
        ThrowIfFailed((info->*get)(&value), std::string("AudioInfo.") + name);
        Line(out, name, std::to_string(value));
    };
    auto position = [&](const char* name, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(VARIANT*)) {
        VARIANT value;
        VariantInit(&value);
        ThrowIfFailed((info->*get)(&value), std::string("AudioInfo.") + name);
        Line(out, name, VariantText(value));
        VariantClear(&value);
    };
    number("SampleRate", &IAudioInfo::get_SampleRate);
    number("Bitrate", &IAudioInfo::get_Bitrate);
    position("Duration", &IAudioInfo::get_Duration);
    position("Samples", &IAudioInfo::get_Samples);
    number("Channels", &IAudioInfo::get_Channels);
    number("SampleSize", &IAudioInfo::get_SampleSize);
    number("FormatTag", &IAudioInfo::get_FormatTag);
    if (!codec.empty()) Line(out, "Codec", codec);
    zem::atl::Bstr text;
    ThrowIfFailed(info->get_FormatString(text.put()), "AudioInfo.FormatString");
    Line(out, "FormatString", "\"" + text.ToUtf8() + "\"");
    number("BlockAlign", &IAudioInfo::get_BlockAlign);
    DOUBLE rate = 0;
    ThrowIfFailed(info->get_CompressRate(&rate), "AudioInfo.CompressRate");
    std::ostringstream rateText;
    rateText << rate;
    Line(out, "CompressRate", rateText.str());
    position("Size", &IAudioInfo::get_Size);
    position("Position", &IAudioInfo::get_Position);
    LONG mask = 0;
    ThrowIfFailed(info->get_ChannelsMask(&mask), "AudioInfo.ChannelsMask");
    std::ostringstream maskText;
    maskText << "0x" << std::hex << std::uppercase << static_cast<ULONG>(mask);
    Line(out, "ChannelsMask", maskText.str());
}

}  // namespace zemwma
