#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "convert/convert_error.h"

namespace zem::convert {

// A setting's value as the host gave it: an automation double, long or bool.
using ParameterValue = std::variant<double, int32_t, bool>;

enum class Parameter : uint8_t {
    ChannelsConfigDelayTime,
    ChannelsConfigDelayEnabled,
    ChannelsConfigDbGain,
    ChannelsConfigDbGainEnabled,
    ChannelsConfigDelayPreset,
    ChannelsConfigDbGainPreset,
    ChannelsConfigReverbPreset,
    ChannelsConfigLFEFrequency,
    ChannelsConfigLFEEnabled,
    ChannelsConfigAsIsEnabled,
    CalibratePosition,
    RoomWidthHeight,
    HighQualityResampling,
};
inline constexpr size_t kParameterCount = 13;

// The name a host uses for `parameter`, and back (exact, case-sensitive).
std::string_view parameterName(Parameter parameter) noexcept;
std::optional<Parameter> findParameter(std::string_view name) noexcept;

// What the converter does with them:
//   ChannelsConfigDbGain (dB, -120..+40) scales every output channel while
//     ChannelsConfigDbGainEnabled is true; from the next array on.
//   ChannelsConfigDelayTime (ms, 0..5000) starts each stream with that much
//     silence while ChannelsConfigDelayEnabled is true; from the next stream on.
//   ChannelsConfigAsIsEnabled true maps channel i to channel i, masks aside.
//   HighQualityResampling (true unless set) picks the resampler quality for
//     the next stream.
// The others (presets, reverb, LFE, calibration, room size) describe a
// listening room that format conversion does not model; they are kept and
// read back only. Numbers for the acting settings may come as double or long;
// their switches as bool or a number (non-zero is true). A value refused for
// an acting setting leaves the one before it in place.
class ConverterParameters {
public:
    ConvertError set(std::string_view name, ParameterValue value);
    std::optional<ParameterValue> get(std::string_view name) const;
    std::optional<ParameterValue> get(Parameter parameter) const {
        return values_[static_cast<size_t>(parameter)];
    }

    // Each change counts up, so a stream sees when its settings moved.
    uint64_t revision() const noexcept { return revision_; }

    double gainFactor() const noexcept;  // linear; 1.0 when gain is off
    double delayMilliseconds() const noexcept;  // 0 when delay is off
    bool channelsAsIs() const noexcept;
    bool highQualityResampling() const noexcept;

private:
    bool enabled(Parameter parameter, bool fallback) const noexcept;
    double number(Parameter parameter) const noexcept;

    std::array<std::optional<ParameterValue>, kParameterCount> values_{};
    uint64_t revision_ = 0;
};

}  // namespace zem::convert
