/*
 * Builds the one-line text that describes a stream from its record. BuildFormatString appends the
 * pieces in a fixed order and leaves out a zero bitrate, sample rate or sample size. ChannelPart
 * supplies a piece for every count, so an all-zero record still gives text.
 */
#include "common/format_string.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace zem {

namespace {

struct NamedLayout {
    ULONG mask;
    const char* piece;
};

// Tested in this order; only used when there are neither one nor two channels.
constexpr NamedLayout kNamedLayouts[] = {
    {0xB, " Dolby 2.1, "},        {0xF, " Dolby 3.1, "},  {0x3B, " Dolby 4.1, "},
    {0x3F, " Dolby 5.1, "},       {0x63F, " Dolby 7.1, "}, {0x33, " Quadrophonic 4, "},
    {0x37, " Dolby 5.0, "},       {0x633, " Quadrophonic 6, "},
};

struct SpeakerName {
    ULONG bit;
    const char* piece;
};

// Listing order of the speakers of any other layout.
constexpr SpeakerName kSpeakers[] = {
    {0x1, " FL"},      {0x4, " FC"},      {0x2, " FR"},      {0x8, " LFE"},     {0x10, " BL"},
    {0x100, " BC"},    {0x20, " BR"},     {0x200, " SL"},    {0x400, " SR"},    {0x40, " FLC"},
    {0x80, " FRC"},    {0x800, " TC"},    {0x1000, " TFL"},  {0x2000, " TFC"},  {0x4000, " TFR"},
    {0x8000, " TBL"},  {0x10000, " TBC"}, {0x20000, " TBR"},
};

std::string ChannelPart(LONG channels, ULONG mask) {
    if (channels == 1) return " Mono, ";
    if (channels == 2) return " Stereo, ";
    // The whole mask must match, so 0x3F with one more bit set goes on to the speaker list.
    for (const auto& layout : kNamedLayouts)
        if (layout.mask == mask) return layout.piece;
    // Three channels with mask 0x7 give " Channels 3 ( FL FC FR ), "; bits outside the table add
    // nothing.
    std::string part = " Channels " + std::to_string(channels) + " (";
    for (const auto& speaker : kSpeakers)
        if (mask & speaker.bit) part += speaker.piece;
    part += " ), ";
    return part;
}

}  // namespace

LONG TruncateToLong(double value) {
    // Casting an out-of-range double is undefined, so this test comes first. -2147483648.5 passes
    // because it truncates to INT32_MIN.
    if (std::isnan(value) || value >= 2147483648.0 || value <= -2147483649.0) return INT32_MIN;
    return static_cast<LONG>(value);
}

// Bitrate is tested before truncation, so 0.5 prints as "0 kbps".
HRESULT BuildFormatString(const AudioInfoRecord& record, BSTR* result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    std::string text = "WMA: ";
    if (record.Bitrate != 0.0)
        text += std::to_string(static_cast<uint32_t>(TruncateToLong(record.Bitrate))) + " kbps, ";
    if (record.SampleRate != 0)
        text += std::to_string(static_cast<uint32_t>(record.SampleRate)) + " Hz, ";
    text += ChannelPart(record.Channels, record.ChannelsMask);
    if (record.SampleSize != 0) text += std::to_string(record.SampleSize) + " bits, ";

    // Every piece is ASCII, so widening is the whole of the code-page conversion.
    OleString wide(text.begin(), text.end());
    *result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *result ? S_OK : E_OUTOFMEMORY;
}

}  // namespace zem
