// Entry points of the codec module, found by name by the runtime that loads it.
#include "zem/codec/codec_module.h"

#include "log_sink.h"

#define ZEM_CODEC_EXPORT extern "C" __attribute__((visibility("default")))

ZEM_CODEC_EXPORT int ZemCodecModuleVersion() { return zem::codec::kCodecModuleVersion; }

ZEM_CODEC_EXPORT void ZemCodecCreateDecoder(const zem::base::WaveFormat& stream, uint16_t maxOutputBits,
                                            zem::codec::Result<std::unique_ptr<zem::codec::AudioDecoder>>& out) {
    out = zem::codec::AudioDecoder::create(stream, maxOutputBits);
}

ZEM_CODEC_EXPORT void ZemCodecCreateEncoder(const zem::codec::EncoderSettings& settings,
                                            zem::codec::Result<std::unique_ptr<zem::codec::AudioEncoder>>& out) {
    zem::codec::detail::InstallLogSink();
    out = zem::codec::AudioEncoder::create(settings);
}
