// The writer's audio input as SetFormat and CreateFile look it up: the first input
// whose media type is audio, and the wave format it takes.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/wmsdk.h"

namespace zem::file {

enum class WriterInputFailure {
    None,
    Count,       // the inputs could not be counted
    Properties,  // an input's properties or their type could not be had
    NoAudio,     // no input is audio
    MediaType,   // the audio input's media type could not be had
};

struct WriterAudioInput {
    DWORD number = 0;
    std::vector<uint8_t> waveFormat;  // WAVEFORMATEX and its cbSize extension bytes
};

WriterInputFailure FindWriterAudioInput(IWMWriter* writer, WriterAudioInput& input);

}  // namespace zem::file
