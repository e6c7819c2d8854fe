// Loading the codec module beside the runtime, once per process, on the first decoder or
// encoder asked for.
#include "zem/codec/codec_module.h"

#include <string>

#include "ole/ole.h"

namespace zem::codec {

namespace {

struct CodecModule {
    CreateDecoderFunction createDecoder = nullptr;
    CreateEncoderFunction createEncoder = nullptr;
    std::string problem;  // why the module cannot be used, when it cannot
};

// Not inlined, so that the module is looked for beside the runtime that this code is part of.
[[gnu::noinline]] HMODULE LoadBesideCaller() {
    HMODULE module = ZemLoadLibraryBeside(reinterpret_cast<const void*>(&LoadBesideCaller), OLESTR("zemcodec.dll"));
    asm volatile("");  // keeps the call out of tail position
    return module;
}

// Through the generic function type, from which any function type may be cast.
template <class Function>
Function Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const CodecModule& Module() {
    static const CodecModule loaded = [] {
        CodecModule m;
        HMODULE module = LoadBesideCaller();
        if (!module) {
            m.problem = "the codec module zemcodec.so cannot be loaded (error " + std::to_string(GetLastError()) + ")";
            return m;
        }
        // Never freed: the codec libraries beneath it keep process-wide state.
        auto version = Resolve<CodecModuleVersionFunction>(module, kCodecModuleVersionEntry);
        if (!version || version() != kCodecModuleVersion) {
            m.problem = "the codec module zemcodec.so is of another version than the runtime";
            return m;
        }
        m.createDecoder = Resolve<CreateDecoderFunction>(module, kCreateDecoderEntry);
        m.createEncoder = Resolve<CreateEncoderFunction>(module, kCreateEncoderEntry);
        if (!m.createDecoder || !m.createEncoder) m.problem = "the codec module zemcodec.so lacks an entry point";
        return m;
    }();
    return loaded;
}

}  // namespace

Result<std::unique_ptr<AudioDecoder>> LoadDecoder(const base::WaveFormat& stream, uint16_t maxOutputBits) {
    const CodecModule& module = Module();
    if (!module.createDecoder) return makeError(ErrorKind::Unsupported, module.problem);
    Result<std::unique_ptr<AudioDecoder>> out = makeError(ErrorKind::Internal, "the codec module gave no answer");
    module.createDecoder(stream, maxOutputBits, out);
    return out;
}

Result<std::unique_ptr<AudioEncoder>> LoadEncoder(const EncoderSettings& settings) {
    const CodecModule& module = Module();
    if (!module.createEncoder) return makeError(ErrorKind::Unsupported, module.problem);
    Result<std::unique_ptr<AudioEncoder>> out = makeError(ErrorKind::Internal, "the codec module gave no answer");
    module.createEncoder(settings, out);
    return out;
}

}  // namespace zem::codec
