// Any bytes as a media file: the reader opens them or refuses, and an opened
// file answers its header questions, decodes to the end and takes ranges
// without crashing, hanging or reading out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "atl/comptr.h"
#include "ole/ole.h"
#include "wmf/wmsdk.h"

namespace {

using zem::atl::ComPtr;

// The static initializer runs on the first call only, so the module is loaded once and later
// inputs in the same process reuse the pointer. The module handle is never freed, which keeps that
// pointer valid.
PFN_WMCreateSyncReader factory() {
    static const PFN_WMCreateSyncReader loaded = [] {
        // Fuzz programs live in build/fuzz, the module in build/bin.
        const char* bin = std::getenv("ZEMWMA_BIN");
        // Without ZEMWMA_BIN the directory is derived from the running executable rather than the
        // working directory: build/fuzz/prog gives build/fuzz, and then build/fuzz/../bin.
        const std::filesystem::path dir =
            bin ? std::filesystem::path(bin) : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../bin";
        HMODULE module = LoadLibraryA((dir / "wmvcore.so").c_str());
        // Without the module no input could exercise the reader, so the run stops loudly here.
        if (!module) std::abort();
        return reinterpret_cast<PFN_WMCreateSyncReader>(GetProcAddress(module, "WMCreateSyncReader"));
    }();
    return loaded;
}

// Pulls at most `limit` samples, so that a huge declared file cannot make a run long.
void drain(IWMSyncReader* reader, WORD stream, int limit) {
    for (int i = 0; i < limit; ++i) {
        // Declared inside the loop so that each sample is released before the next one is pulled.
        ComPtr<INSSBuffer> sample;
        QWORD time, duration;
        DWORD flags, output;
        WORD number;
        if (FAILED(reader->GetNextSample(stream, sample.put(), &time, &duration, &flags, &output, &number))) return;
        BYTE* bytes = nullptr;
        DWORD length = 0;
        sample->GetBufferAndLength(&bytes, &length);
        // Reading the last reported byte exposes a length that overruns its buffer: a length of
        // 4096 reads bytes[4095]. The volatile target keeps the compiler from dropping the read,
        // and a length of 0 must skip it because length - 1 would wrap.
        volatile uint8_t touch = length ? bytes[length - 1] : 0;
        (void)touch;
    }
}

void askHeader(IWMSyncReader* reader) {
    ComPtr<IWMHeaderInfo3> info;
    if (FAILED(reader->QueryInterface(IID_IWMHeaderInfo3, info.put_void()))) return;
    // Stream 0 addresses the attributes of the file as a whole, stream 1 those of the first
    // stream.
    for (WORD stream : {WORD{0}, WORD{1}}) {
        WORD count = 0;
        if (FAILED(info->GetAttributeCountEx(stream, &count))) continue;
        for (WORD i = 0; i < count; ++i) {
            WORD nameLength = 0, language = 0;
            DWORD valueLength = 0;
            WMT_ATTR_DATATYPE type;
            // With null buffers this call only reports the lengths; the second call then gets
            // buffers of exactly those sizes.
            if (FAILED(info->GetAttributeByIndexEx(stream, i, nullptr, &nameLength, &type, &language, nullptr,
                                                   &valueLength)))
                continue;
            std::vector<WCHAR> name(nameLength);
            std::vector<BYTE> value(valueLength);
            info->GetAttributeByIndexEx(stream, i, name.data(), &nameLength, &type, &language, value.data(),
                                        &valueLength);
        }
    }
    WORD markers = 0;
    if (SUCCEEDED(info->GetMarkerCount(&markers)))
        for (WORD i = 0; i < markers; ++i) {
            WORD length = 0;
            QWORD time;
            info->GetMarker(i, nullptr, &length, &time);
        }
    ComPtr<IWMProfile> profile;
    if (SUCCEEDED(reader->QueryInterface(IID_IWMProfile, profile.put_void()))) {
        DWORD streams = 0;
        profile->GetStreamCount(&streams);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("fuzz-wmf-reader", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    // A write may take only part of the data, so each pass resumes at `written`. If writing fails,
    // the shorter file is still tried.
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // This path lets the reader open the memory file by name, so the descriptor must stay open
    // while the reader uses it.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::u16string name(path.begin(), path.end());
    ComPtr<IWMSyncReader> reader;
    if (SUCCEEDED(factory()(nullptr, WMT_RIGHT_PLAYBACK, reader.put())) && SUCCEEDED(reader->Open(name.c_str()))) {
        askHeader(reader.get());
        DWORD outputs = 0;
        reader->GetOutputCount(&outputs);
        for (DWORD j = 0; j < outputs && j < 4; ++j) {
            // Even outputs run with discrete output off and odd ones with it on, so both settings
            // are covered.
            const BOOL discrete = j % 2;
            reader->SetOutputSetting(j, g_wszEnableDiscreteOutput, WMT_TYPE_BOOL,
                                     reinterpret_cast<const BYTE*>(&discrete), 4);
            ComPtr<IWMOutputMediaProps> props;
            if (SUCCEEDED(reader->GetOutputFormat(j, 0, props.put()))) reader->SetOutputProps(j, props.get());
        }
        WORD stream = 0;
        if (outputs > 0 && SUCCEEDED(reader->GetStreamNumberForOutput(0, &stream))) {
            WMT_STREAM_SELECTION on = WMT_ON;
            reader->SetStreamsSelected(1, &stream, &on);
            drain(reader.get(), stream, 200);
            // A start taken from the input itself, so that the fuzzer steers it.
            QWORD start = 0;
            // The last byte becomes the highest: input ending in 01 02 03 04 gives 0x04030201.
            // Shorter input uses what it has, and empty input leaves 0.
            for (size_t i = 0; i < 4 && i < size; ++i) start = (start << 8) | data[size - 1 - i];
            // And whether a noise-filled stream seeks by restarting or by decoding from the start.
            const BOOL exactNoise = (start >> 31) & 1;
            reader->SetOutputSetting(0, g_wszZemExactNoiseAfterSeek, WMT_TYPE_BOOL,
                                     reinterpret_cast<const BYTE*>(&exactNoise), 4);
            // Times are in 100-nanosecond units, so the remainder keeps the start below 60
            // seconds; a duration of 0 reads to the end of the file.
            reader->SetRange(start % 600'000'000, 0);
            drain(reader.get(), stream, 200);
            // From here the stream delivers its compressed samples, which exercises reading
            // without the decoder.
            reader->SetReadStreamSamples(stream, TRUE);
            drain(reader.get(), stream, 50);
        }
        reader->Close();
    }
    close(fd);
    return 0;
}
