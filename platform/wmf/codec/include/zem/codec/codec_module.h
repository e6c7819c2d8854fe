// The decoders and encoders live in a module of their own (zemcodec.so) with the codec libraries
// beneath it, which bring in a large tree of shared objects. The runtime loads the module on the
// first decoder or encoder it makes, so that work on headers alone never maps them. The module
// is loaded once and stays for the life of the process, as the libraries' global state asks.
#pragma once

#include <memory>

#include "zem/codec/audio_decoder.h"
#include "zem/codec/audio_encoder.h"

namespace zem::codec {

// AudioDecoder::create and AudioEncoder::create inside the module; Unsupported, with the
// loader's reason, when the module or its entry points cannot be had.
Result<std::unique_ptr<AudioDecoder>> LoadDecoder(const base::WaveFormat& stream, uint16_t maxOutputBits = 24);
Result<std::unique_ptr<AudioEncoder>> LoadEncoder(const EncoderSettings& settings);

// The module's entry points, with C linkage so that they are found by name. The version changes
// whenever the objects' layout or the entry points do; a module of another version is refused.
inline constexpr int kCodecModuleVersion = 2;
using CodecModuleVersionFunction = int (*)();
using CreateDecoderFunction = void (*)(const base::WaveFormat& stream, uint16_t maxOutputBits,
                                       Result<std::unique_ptr<AudioDecoder>>& out);
using CreateEncoderFunction = void (*)(const EncoderSettings& settings, Result<std::unique_ptr<AudioEncoder>>& out);
inline constexpr const char kCodecModuleVersionEntry[] = "ZemCodecModuleVersion";
inline constexpr const char kCreateDecoderEntry[] = "ZemCodecCreateDecoder";
inline constexpr const char kCreateEncoderEntry[] = "ZemCodecCreateEncoder";

}  // namespace zem::codec
