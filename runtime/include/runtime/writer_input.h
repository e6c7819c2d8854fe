// The writer's audio input as the working classes look it up: the first input whose media type
// is audio, its properties, and the wave format it takes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "atl/comptr.h"
#include "runtime/reader_output.h"
#include "wmf/wmsdk.h"

namespace zem::runtime {

enum class WriterInputFailure {
    None,
    Count,       // the inputs could not be counted
    Properties,  // an input's properties or their type could not be had
    NoAudio,     // no input is audio
    MediaType,   // the audio input's media type could not be had, or its format does not fit
};

struct WriterAudioInput {
    DWORD number = 0;                        // where the search stopped
    atl::ComPtr<IWMInputMediaProps> props;   // the audio input's properties
    std::vector<uint8_t> waveFormat;         // WAVEFORMATEX and its cbSize extension bytes
};

// The wave format of a writer input's media type: at most `maxLength` bytes, inside the format block.
inline bool ReadInputWaveFormat(IWMInputMediaProps* props, size_t maxLength, std::vector<uint8_t>& waveFormat) {
    DWORD size = 0;
    if (FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) return false;
    MediaTypeBlock block;
    if (!block.Allocate(size)) return false;
    WM_MEDIA_TYPE* type = block.get();
    if (FAILED(props->GetMediaType(type, &size))) return false;
    if (!type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX)) return false;
    WAVEFORMATEX wave;
    std::memcpy(&wave, type->pbFormat, sizeof wave);
    const size_t length = sizeof wave + wave.cbSize;
    if (length > type->cbFormat || length > maxLength) return false;
    try {
        waveFormat.assign(type->pbFormat, type->pbFormat + length);
    } catch (...) {
        return false;
    }
    return true;
}

inline WriterInputFailure FindWriterAudioInput(IWMWriter* writer, size_t maxFormatLength, WriterAudioInput& input) {
    DWORD count = 0;
    if (FAILED(writer->GetInputCount(&count))) return WriterInputFailure::Count;
    for (DWORD number = 0; number < count; ++number) {
        atl::ComPtr<IWMInputMediaProps> props;
        GUID type = GUID_NULL;
        input.number = number;
        if (FAILED(writer->GetInputProps(number, props.put())) || !props || FAILED(props->GetType(&type)))
            return WriterInputFailure::Properties;
        if (!IsEqualGUID(type, WMMEDIATYPE_Audio)) continue;
        const bool read = ReadInputWaveFormat(props.get(), maxFormatLength, input.waveFormat);
        input.props = std::move(props);
        return read ? WriterInputFailure::None : WriterInputFailure::MediaType;
    }
    input.number = count;
    return WriterInputFailure::NoAudio;
}

}  // namespace zem::runtime
