#pragma once

#include <cstdint>

namespace zem::convert {

// Why an array, a target format or a setting was refused. The converter
// component turns these into HRESULTs; the text is for logs and test output.
enum class ConvertError : uint8_t {
    None,
    ArrayTooShort,           // fewer than the 18 bytes of a wave-format header
    ExtensionBeyondArray,    // cbSize claims more bytes than the array holds
    ExtensibleTooShort,      // WAVE_FORMAT_EXTENSIBLE with cbSize below 22
    UnknownFormatTag,
    UnknownSubFormat,
    UnsupportedBitsPerSample,
    ValidBitsOutOfRange,
    ChannelsOutOfRange,      // outside 1..8
    SampleRateOutOfRange,    // outside 8000..192000 Hz
    BlockAlignMismatch,      // nBlockAlign != nChannels * wBitsPerSample / 8
    PartialFrame,            // data length not a whole number of frames
    TargetNotSet,
    OutputTooLarge,          // the result would not fit a byte array
    OutOfMemory,
    ResamplerFailed,
    UnknownParameter,
    ParameterTypeMismatch,
    ParameterOutOfRange,
};

const char* describe(ConvertError error) noexcept;

}  // namespace zem::convert
