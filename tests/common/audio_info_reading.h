// Every property of an IAudioInfo read in one go, so that tables can compare
// whole readings. Shared by the tests that reach AudioInfo directly and the
// ones that reach it through the registry.
#pragma once

#include <cmath>
#include <ostream>
#include <string>

#include "ZemAudioFileWMA3.h"

namespace zem::test {

// One snapshot of all the properties. Those delivered in a VARIANT keep their type beside the
// value, so the right number under the wrong type still compares unequal.
struct AudioInfoReading {
    LONG sampleRate = 0;
    LONG bitrate = 0;
    VARTYPE durationType = VT_EMPTY;
    LONGLONG duration = 0;
    VARTYPE samplesType = VT_EMPTY;
    LONGLONG samples = 0;
    LONG channels = 0;
    LONG sampleSize = 0;
    LONG formatTag = 0;
    std::u16string formatString;
    LONG blockAlign = 0;
    double compressRate = 0.0;
    VARTYPE sizeType = VT_EMPTY;
    LONGLONG size = 0;
    VARTYPE positionType = VT_EMPTY;
    LONGLONG position = 0;
    LONG channelsMask = 0;

    bool operator==(const AudioInfoReading& o) const {
        // NaN is not equal to itself, so two NaN rates are matched explicitly; otherwise a reading
        // holding NaN would differ from its own copy.
        const bool sameRate = (std::isnan(compressRate) && std::isnan(o.compressRate)) || compressRate == o.compressRate;
        return sameRate && sampleRate == o.sampleRate && bitrate == o.bitrate && durationType == o.durationType &&
               duration == o.duration && samplesType == o.samplesType && samples == o.samples &&
               channels == o.channels && sampleSize == o.sampleSize && formatTag == o.formatTag &&
               formatString == o.formatString && blockAlign == o.blockAlign && sizeType == o.sizeType &&
               size == o.size && positionType == o.positionType && position == o.position &&
               channelsMask == o.channelsMask;
    }
};

inline std::ostream& operator<<(std::ostream& os, const AudioInfoReading& r) {
    // Narrows each UTF-16 unit to one char, which is enough to show ASCII format strings in
    // failure messages.
    std::string text(r.formatString.begin(), r.formatString.end());
    return os << "{rate " << r.sampleRate << ", kbps " << r.bitrate << ", duration " << r.durationType << ":"
              << r.duration << ", samples " << r.samplesType << ":" << r.samples << ", channels " << r.channels
              << ", bits " << r.sampleSize << ", tag " << r.formatTag << ", \"" << text << "\", align "
              << r.blockAlign << ", compress " << r.compressRate << ", size " << r.sizeType << ":" << r.size
              << ", position " << r.positionType << ":" << r.position << ", mask " << r.channelsMask << "}";
}

// The value a VT_I4 reader sees is the low half; a VT_I8 reader sees all of it.
inline LONGLONG ValueAsTyped(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : v.llVal; }

// Reads all thirteen properties; every get must succeed.
inline ::testing::AssertionResult ReadAudioInfo(IAudioInfo* info, AudioInfoReading* out) {
    // Filled locally and copied to the caller only when every get succeeded, so a failure leaves
    // *out unchanged.
    AudioInfoReading r;
    HRESULT hr = S_OK;
    std::string failed;
    // Keeps the name and code of the first failure only. The later getters still run, because each
    // call is evaluated before step looks at its result.
    auto step = [&](const char* what, HRESULT result) {
        if (FAILED(result) && SUCCEEDED(hr)) {
            hr = result;
            failed = what;
        }
    };
    // Takes a pointer to member so that the four VARIANT getters share one path. The VARIANT is
    // initialised first, so a getter that writes nothing shows up as VT_EMPTY instead of as stack
    // contents.
    auto position = [&](const char* what, HRESULT (IAudioInfo::*get)(VARIANT*), VARTYPE* type, LONGLONG* value) {
        VARIANT v;
        VariantInit(&v);
        step(what, (info->*get)(&v));
        *type = v.vt;
        *value = ValueAsTyped(v);
    };
    step("SampleRate", info->get_SampleRate(&r.sampleRate));
    step("Bitrate", info->get_Bitrate(&r.bitrate));
    position("Duration", &IAudioInfo::get_Duration, &r.durationType, &r.duration);
    position("Samples", &IAudioInfo::get_Samples, &r.samplesType, &r.samples);
    step("Channels", info->get_Channels(&r.channels));
    step("SampleSize", info->get_SampleSize(&r.sampleSize));
    step("FormatTag", info->get_FormatTag(&r.formatTag));
    BSTR text = nullptr;
    step("FormatString", info->get_FormatString(&text));
    // The length comes from the BSTR itself, not from a terminator. The string belongs to the
    // caller and is freed next; SysFreeString accepts null, so a failed get needs no branch.
    if (text) r.formatString.assign(text, SysStringLen(text));
    SysFreeString(text);
    step("BlockAlign", info->get_BlockAlign(&r.blockAlign));
    step("CompressRate", info->get_CompressRate(&r.compressRate));
    position("Size", &IAudioInfo::get_Size, &r.sizeType, &r.size);
    position("Position", &IAudioInfo::get_Position, &r.positionType, &r.position);
    step("ChannelsMask", info->get_ChannelsMask(&r.channelsMask));
    if (FAILED(hr)) return ::testing::AssertionFailure() << failed << " failed with 0x" << std::hex << hr;
    *out = r;
    return ::testing::AssertionSuccess();
}

// What an object with no record answers: zeros, the lower limits, 64-bit values typed by `type`.
inline AudioInfoReading ZeroReading(VARTYPE type = VT_I8) {
    AudioInfoReading r;
    // The mode changes only these four types; the values beside them stay 0 either way.
    r.durationType = r.samplesType = r.sizeType = r.positionType = type;
    // A zero bit rate, sample rate or sample size adds no part to the text. The double space and
    // the trailing comma and space count, since the strings are compared exactly.
    r.formatString = u"WMA:  Channels 0 ( ), ";
    r.blockAlign = 1;
    r.compressRate = 1.0;
    return r;
}

}  // namespace zem::test
