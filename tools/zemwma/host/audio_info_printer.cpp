/*
 * Reads the properties of an AudioInfo object one after another and prints them as aligned text
 * lines. VisitAudioInfo makes the COM calls and hands each value to the visitor method for its
 * kind; Printer is the visitor that turns the values into text, and PrintAudioInfo joins the two.
 * A failed get throws in the middle of the walk, so lines for earlier properties may already be
 * written.
 */
#include "host/audio_info_printer.h"

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

#include "atl/bstr.h"
#include "host/host_error.h"

namespace zemwma {

namespace {

// The width applies to the name alone, so "SampleRate" is followed by four spaces, and a name of
// 14 or more characters would touch its value.
void Line(std::ostream& out, const char* name, const std::string& value) {
    out << "  " << std::left << std::setw(14) << name << value << "\n";
}

class Printer final : public AudioInfoVisitor {
public:
    Printer(std::ostream& out, const std::string& codec) : out_(out), codec_(codec) {}
    void Number(const char* name, LONG value) override {
        Line(out_, name, std::to_string(value));
        // The codec line hangs on this exact name, so renaming the label in VisitAudioInfo would
        // silently drop it.
        if (!codec_.empty() && std::strcmp(name, "FormatTag") == 0) Line(out_, "Codec", codec_);
    }
    void Position(const char* name, const VARIANT& value) override {
        switch (value.vt) {
            case VT_I4: Line(out_, name, std::to_string(value.lVal) + " (VT_I4)"); break;
            case VT_I8: Line(out_, name, std::to_string(value.llVal) + " (VT_I8)"); break;
            default: Line(out_, name, "(type " + std::to_string(value.vt) + ")"); break;
        }
    }
    void Text(const char* name, const std::string& value) override { Line(out_, name, "\"" + value + "\""); }
    void Rate(const char* name, DOUBLE value) override {
        std::ostringstream text;
        text << value;
        Line(out_, name, text.str());
    }
    void Mask(const char* name, ULONG value) override {
        // A stream of its own keeps the hexadecimal and uppercase flags, which stick, out of out_;
        // a mask of 63 prints as 0x3F.
        std::ostringstream text;
        text << "0x" << std::hex << std::uppercase << value;
        Line(out_, name, text.str());
    }

private:
    std::ostream& out_;
    // A reference, so the string given to the constructor must outlive the printer.
    const std::string& codec_;
};

}  // namespace

void VisitAudioInfo(IAudioInfo* info, AudioInfoVisitor& visitor) {
    auto number = [&](const char* name, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(LONG*)) {
        LONG value = 0;
        ThrowIfFailed((info->*get)(&value), std::string("AudioInfo.") + name);
        visitor.Number(name, value);
    };
    auto position = [&](const char* name, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(VARIANT*)) {
        VARIANT value;
        VariantInit(&value);
        ThrowIfFailed((info->*get)(&value), std::string("AudioInfo.") + name);
        visitor.Position(name, value);
        // The variant is cleared once the visitor returns, so a visitor that keeps the value has
        // to copy it.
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
    visitor.Text("FormatString", text.ToUtf8());
    number("BlockAlign", &IAudioInfo::get_BlockAlign);
    DOUBLE rate = 0;
    ThrowIfFailed(info->get_CompressRate(&rate), "AudioInfo.CompressRate");
    visitor.Rate("CompressRate", rate);
    position("Size", &IAudioInfo::get_Size);
    position("Position", &IAudioInfo::get_Position);
    LONG mask = 0;
    ThrowIfFailed(info->get_ChannelsMask(&mask), "AudioInfo.ChannelsMask");
    visitor.Mask("ChannelsMask", static_cast<ULONG>(mask));
}

void PrintAudioInfo(IAudioInfo* info, std::ostream& out, const std::string& codec) {
    Printer printer(out, codec);
    VisitAudioInfo(info, printer);
}

}  // namespace zemwma
