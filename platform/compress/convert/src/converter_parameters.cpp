/*
 * Stores the converter's named settings and derives the few values that conversion acts on. A name
 * is looked up in a table whose positions are the enumerators' values, and the same index selects
 * the stored value. Each accepted change raises a revision number, by which a running stream
 * notices that its mixer is out of date. Gain and delay each need their own switch turned on;
 * without it their number is kept but has no effect.
 */
#include "convert/converter_parameters.h"

#include <cmath>

namespace zem::convert {

namespace {

// The order must match the Parameter enumerators, because an index is cast to an enumerator and
// back. A name inserted here without its enumerator would shift all the names after it.
constexpr std::array<std::string_view, kParameterCount> kNames = {
    "ChannelsConfigDelayTime",    "ChannelsConfigDelayEnabled", "ChannelsConfigDbGain",
    "ChannelsConfigDbGainEnabled", "ChannelsConfigDelayPreset", "ChannelsConfigDbGainPreset",
    "ChannelsConfigReverbPreset", "ChannelsConfigLFEFrequency", "ChannelsConfigLFEEnabled",
    "ChannelsConfigAsIsEnabled",  "CalibratePosition",          "RoomWidthHeight",
    "HighQualityResampling",
};

// set() checks type and range for Number settings only; values of the other two kinds are stored
// as given.
enum class Kind { Stored, Number, Switch };

struct Range {
    double lowest;
    double highest;
};

Kind kindOf(Parameter parameter) noexcept {
    switch (parameter) {
    case Parameter::ChannelsConfigDelayTime:
    case Parameter::ChannelsConfigDbGain:
        return Kind::Number;
    case Parameter::ChannelsConfigDelayEnabled:
    case Parameter::ChannelsConfigDbGainEnabled:
    case Parameter::ChannelsConfigAsIsEnabled:
    case Parameter::HighQualityResampling:
        return Kind::Switch;
    default:
        return Kind::Stored;
    }
}

// Bounds that keep an acting value meaningful; the delay bound also caps the
// silence one stream can be asked to start with.
Range rangeOf(Parameter parameter) noexcept {
    return parameter == Parameter::ChannelsConfigDbGain ? Range{-120.0, 40.0} : Range{0.0, 5000.0};
}

// Accepts a double or a 32-bit integer, which a double holds exactly. A bool does not count as a
// number here, so a Number setting refuses it.
std::optional<double> asNumber(const ParameterValue& value) noexcept {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* l = std::get_if<int32_t>(&value)) return *l;
    return std::nullopt;
}

// A number counts as on when it is not zero: 0 is off, 1 and -1 are on.
bool asSwitch(const ParameterValue& value) noexcept {
    if (const auto* b = std::get_if<bool>(&value)) return *b;
    return *asNumber(value) != 0.0;
}

}  // namespace

std::string_view parameterName(Parameter parameter) noexcept { return kNames[static_cast<size_t>(parameter)]; }

std::optional<Parameter> findParameter(std::string_view name) noexcept {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<Parameter>(i);
    return std::nullopt;
}

ConvertError ConverterParameters::set(std::string_view name, ParameterValue value) {
    const auto parameter = findParameter(name);
    if (!parameter) return ConvertError::UnknownParameter;
    if (kindOf(*parameter) == Kind::Number) {
        const auto number = asNumber(value);
        if (!number) return ConvertError::ParameterTypeMismatch;
        const Range range = rangeOf(*parameter);
        // Written as a negated test so that NaN, which fails both comparisons, is refused too.
        if (!(*number >= range.lowest && *number <= range.highest)) return ConvertError::ParameterOutOfRange;
    }
    // Stored in the type it came in, so get() returns an integer as an integer even for a Number
    // setting.
    values_[static_cast<size_t>(*parameter)] = value;
    // Raised for any accepted setting, even one that repeats the old value. The cost is one mixer
    // rebuild at the next array.
    ++revision_;
    return ConvertError::None;
}

std::optional<ParameterValue> ConverterParameters::get(std::string_view name) const {
    const auto parameter = findParameter(name);
    if (!parameter) return std::nullopt;
    return get(*parameter);
}

// The fallback applies only while the setting has never been given a value.
bool ConverterParameters::enabled(Parameter parameter, bool fallback) const noexcept {
    const auto& value = values_[static_cast<size_t>(parameter)];
    return value ? asSwitch(*value) : fallback;
}

double ConverterParameters::number(Parameter parameter) const noexcept {
    const auto& value = values_[static_cast<size_t>(parameter)];
    return value ? asNumber(*value).value_or(0.0) : 0.0;
}

// Turns decibels into an amplitude factor: 20 dB gives 10, -20 dB gives 0.1. The accepted range of
// -120 to 40 dB keeps the factor between 0.000001 and 100.
double ConverterParameters::gainFactor() const noexcept {
    if (!enabled(Parameter::ChannelsConfigDbGainEnabled, false)) return 1.0;
    return std::pow(10.0, number(Parameter::ChannelsConfigDbGain) / 20.0);
}

// With the switch on but no time set, number() returns 0 and there is no delay.
double ConverterParameters::delayMilliseconds() const noexcept {
    if (!enabled(Parameter::ChannelsConfigDelayEnabled, false)) return 0.0;
    return number(Parameter::ChannelsConfigDelayTime);
}

bool ConverterParameters::channelsAsIs() const noexcept { return enabled(Parameter::ChannelsConfigAsIsEnabled, false); }

// On until it is turned off, unlike the other switches read here, which start as off.
bool ConverterParameters::highQualityResampling() const noexcept {
    return enabled(Parameter::HighQualityResampling, true);
}

}  // namespace zem::convert
