// Entry points of the codec module, found by name by the runtime that loads it.
#include "zem/codec/codec_module.h"

#include <new>

#include "log_sink.h"

#define ZEM_CODEC_EXPORT extern "C" __attribute__((visibility("default")))

ZEM_CODEC_EXPORT int ZemCodecModuleVersion() noexcept { return zem::codec::kCodecModuleVersion; }

namespace {

// Nothing leaves the module as an exception: what escaped is the caller's error (call only from
// inside a catch block).
zem::codec::Error CaughtError() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return zem::codec::Error{zem::codec::ErrorKind::OutOfMemory, {}};
    } catch (...) {
        return zem::codec::Error{zem::codec::ErrorKind::Internal, {}};
    }
}

}  // namespace

ZEM_CODEC_EXPORT void ZemCodecCreateDecoder(const zem::base::WaveFormat& stream, uint16_t maxOutputBits,
                                            zem::codec::Result<std::unique_ptr<zem::codec::AudioDecoder>>& out) try {
    out = zem::codec::AudioDecoder::create(stream, maxOutputBits);
} catch (...) {
    out = CaughtError();
}

ZEM_CODEC_EXPORT void ZemCodecCreateEncoder(const zem::codec::EncoderSettings& settings,
                                            zem::codec::Result<std::unique_ptr<zem::codec::AudioEncoder>>& out) try {
    zem::codec::detail::InstallLogSink();
    out = zem::codec::AudioEncoder::create(settings);
} catch (...) {
    out = CaughtError();
}
