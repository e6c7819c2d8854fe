/*
 * Gives each converter error a fixed English text, which the COM layer uses as the description in
 * the error object a caller sees.
 */
#include "convert/convert_error.h"

namespace zem::convert {

// Returns string literals, so the pointer stays valid for the whole run, nothing has to be freed,
// and the call works even when memory has run out. Several texts quote limits that are enforced
// elsewhere, such as 1 to 8 channels, and must be changed together with those checks.
const char* describe(ConvertError error) noexcept {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a newly added error without a text.
    switch (error) {
    case ConvertError::None: return "no error";
    case ConvertError::ArrayTooShort: return "audio array shorter than its 18-byte wave-format header";
    case ConvertError::ExtensionBeyondArray: return "wave-format extension (cbSize) runs past the end of the array";
    case ConvertError::ExtensibleTooShort: return "WAVE_FORMAT_EXTENSIBLE header with cbSize below 22";
    case ConvertError::UnknownFormatTag: return "format tag is not PCM, IEEE float or WAVE_FORMAT_EXTENSIBLE";
    case ConvertError::UnknownSubFormat: return "extensible sub-format is neither PCM nor IEEE float";
    case ConvertError::UnsupportedBitsPerSample: return "bits per sample not 8, 16, 24 or 32 integer or 32 float";
    case ConvertError::ValidBitsOutOfRange: return "valid bits per sample exceed the container size";
    case ConvertError::ChannelsOutOfRange: return "channel count outside 1 to 8";
    case ConvertError::SampleRateOutOfRange: return "sample rate outside 8000 to 192000 Hz";
    case ConvertError::BlockAlignMismatch: return "block align does not equal channels times bytes per sample";
    case ConvertError::PartialFrame: return "audio data is not a whole number of frames";
    case ConvertError::TargetNotSet: return "no target format has been set";
    case ConvertError::OutputTooLarge: return "converted array would exceed the largest byte array";
    case ConvertError::OutOfMemory: return "out of memory";
    case ConvertError::ResamplerFailed: return "resampler failed";
    case ConvertError::UnknownParameter: return "unknown converter parameter name";
    case ConvertError::ParameterTypeMismatch: return "converter parameter value has the wrong type";
    case ConvertError::ParameterOutOfRange: return "converter parameter value out of range";
    }
    // Reached when the value matches none of the cases, for example an integer cast to the enum.
    return "unknown error";
}

}  // namespace zem::convert
