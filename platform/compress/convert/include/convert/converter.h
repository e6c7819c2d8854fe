#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "convert/audio_array.h"
#include "convert/audio_format.h"
#include "convert/convert_error.h"
#include "convert/converter_parameters.h"

namespace zem::convert {

class ConversionStream;

// What the host asks for; signed like the automation longs it arrives in.
struct TargetFormat {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;  // 8, 16, 24 or 32 integer PCM
    uint32_t channelMask = 0;   // 0 or a mask that does not fit: the default
};

struct ConvertResult {
    ConvertError error = ConvertError::None;
    std::vector<uint8_t> array;  // header + PCM in the target format
};

// Converts audio arrays to one target PCM format.
//
// Arrays that follow one another in the same input format form a stream: the
// resampler's state carries from array to array, so a signal cut into blocks
// converts exactly as in one piece; flush() returns what is still in the
// filter. An array in another input format ends the stream - its tail is put
// in front of the new array's output, so nothing is lost - and starts a new
// one. setTargetFormat() and reset() drop an unflushed tail.
//
// An input equal to the target (same rate, channels, size, encoding and
// speakers) with no gain passes its PCM bytes through untouched. A refused
// array changes nothing.
class Converter {
public:
    Converter();
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    ConvertError setTargetFormat(const TargetFormat& target);
    const std::optional<AudioFormat>& targetFormat() const noexcept { return target_; }

    ConvertResult convert(std::span<const uint8_t> array);
    ConvertResult flush();
    void reset() noexcept;

    ConvertError setParameter(std::string_view name, ParameterValue value);
    std::optional<ParameterValue> parameter(std::string_view name) const { return parameters_.get(name); }
    const ConverterParameters& parameters() const noexcept { return parameters_; }

private:
    ConvertResult convertParsed(const AudioArray& array);

    std::optional<AudioFormat> target_;
    ConverterParameters parameters_;
    std::unique_ptr<ConversionStream> stream_;
};

}  // namespace zem::convert
