/*
 * Loads the runtime module, makes synchronous readers from it and drains the first audio output of
 * a file into a Decoded record. decodeFile chains the steps: openForPcm takes a reader from
 * newReader, opens and sets it up, and passes the stream and output numbers on to readToEnd. The
 * factory pointers are shared through runtime() for the whole process. Failures are recorded with
 * EXPECT or ADD_FAILURE, which do not stop the test, so callers must still check for an empty
 * reader.
 */
#include "runtime_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ole/ole.h"

namespace zem::wmf::test {

using zem::atl::ComPtr;

const Runtime& runtime() {
    // The initialiser runs once, on the first call. If the module does not load, an all-null
    // Runtime is kept and the load is not tried again.
    static const Runtime loaded = [] {
        Runtime r;
        const char* bin = std::getenv("ZEMWMA_BIN");
        const std::string path = std::string(bin ? bin : ".") + "/wmvcore.so";
        HMODULE module = LoadLibraryA(path.c_str());
        if (!module) return r;
        r.createSyncReader = reinterpret_cast<PFN_WMCreateSyncReader>(GetProcAddress(module, "WMCreateSyncReader"));
        r.createWriter = reinterpret_cast<PFN_WMCreateWriter>(GetProcAddress(module, "WMCreateWriter"));
        r.createProfileManager =
            reinterpret_cast<PFN_WMCreateProfileManager>(GetProcAddress(module, "WMCreateProfileManager"));
        r.createEditor = reinterpret_cast<PFN_WMCreateEditor>(GetProcAddress(module, "WMCreateEditor"));
        r.createWriterNetworkSink =
            reinterpret_cast<PFN_WMCreateWriterNetworkSink>(GetProcAddress(module, "WMCreateWriterNetworkSink"));
        return r;
    }();
    // This sits outside the initialiser, so every test that calls in reports the missing module,
    // not just the first one.
    EXPECT_NE(loaded.createSyncReader, nullptr) << "wmvcore.so or its factory functions are missing";
    return loaded;
}

ComPtr<IWMSyncReader> newReader() {
    ComPtr<IWMSyncReader> reader;
    if (!runtime().createSyncReader) return reader;
    EXPECT_EQ(runtime().createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put()), S_OK);
    return reader;
}

std::u16string wide(const std::filesystem::path& path) {
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());  // test paths are ASCII
}

std::vector<uint8_t> waveFormatOf(IWMOutputMediaProps* props) {
    DWORD size = 0;
    EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    // The first call only asked for the size. uint64_t elements give the block the alignment that
    // the pointers in WM_MEDIA_TYPE need, and the count rounds up: 90 bytes take (90 + 7) / 8 = 12
    // elements, or 96 bytes.
    std::vector<uint64_t> block((size + 7) / 8);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    EXPECT_EQ(props->GetMediaType(type, &size), S_OK);
    if (type->cbFormat < sizeof(WAVEFORMATEX)) return {};
    return std::vector<uint8_t>(type->pbFormat, type->pbFormat + type->cbFormat);
}

ComPtr<IWMSyncReader> openForPcm(const std::filesystem::path& file, bool discrete, WORD* streamNumber,
                                 DWORD* outputNumber) {
    ComPtr<IWMSyncReader> reader = newReader();
    if (!reader) return reader;
    const std::u16string name = wide(file);
    const HRESULT opened = reader->Open(name.c_str());
    EXPECT_EQ(opened, S_OK) << file;
    if (FAILED(opened)) return nullptr;
    DWORD outputs = 0;
    EXPECT_EQ(reader->GetOutputCount(&outputs), S_OK);
    for (DWORD j = 0; j < outputs; ++j) {
        const BOOL flag = discrete;
        // Set before GetOutputFormat, so the format fetched next is picked with the setting in
        // force. The result is ignored, so an output that refuses it does not fail the test.
        reader->SetOutputSetting(j, g_wszEnableDiscreteOutput, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&flag),
                                 sizeof flag);
        ComPtr<IWMOutputMediaProps> props;
        EXPECT_EQ(reader->GetOutputFormat(j, 0, props.put()), S_OK);
        GUID type;
        EXPECT_EQ(props->GetType(&type), S_OK);
        if (type != WMMEDIATYPE_Audio) continue;
        EXPECT_EQ(reader->SetOutputProps(j, props.get()), S_OK);
        WORD stream = 0;
        EXPECT_EQ(reader->GetStreamNumberForOutput(j, &stream), S_OK);
        WMT_STREAM_SELECTION on = WMT_ON;
        EXPECT_EQ(reader->SetStreamsSelected(1, &stream, &on), S_OK);
        // FALSE asks for decoded samples; TRUE would deliver the compressed ones.
        EXPECT_EQ(reader->SetReadStreamSamples(stream, FALSE), S_OK);
        // A duration of 0 means up to the end of the file.
        EXPECT_EQ(reader->SetRange(0, 0), S_OK);
        if (streamNumber) *streamNumber = stream;
        if (outputNumber) *outputNumber = j;
        return reader;
    }
    ADD_FAILURE() << "no audio output in " << file;
    return nullptr;
}

Decoded readToEnd(IWMSyncReader* reader, WORD streamNumber, DWORD output) {
    Decoded decoded;
    ComPtr<IWMOutputMediaProps> props;
    if (SUCCEEDED(reader->GetOutputProps(output, props.put()))) decoded.format = waveFormatOf(props.get());
    QWORD expectedTime = 0;
    for (;;) {
        ComPtr<INSSBuffer> sample;
        QWORD time = 0, duration = 0;
        // The starting value 99 makes the comparison below fail if GetNextSample leaves the number
        // unset.
        DWORD flags = 0, outputNumber = 99;
        WORD stream = 0;
        // The loop ends only on a failure code, and a normal end of file is one too, so callers
        // read decoded.end to tell it from an error.
        decoded.end = reader->GetNextSample(streamNumber, sample.put(), &time, &duration, &flags, &outputNumber, &stream);
        if (FAILED(decoded.end)) break;
        BYTE* bytes = nullptr;
        DWORD length = 0;
        EXPECT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
        EXPECT_EQ(stream, streamNumber);
        EXPECT_EQ(outputNumber, output);
        if (decoded.samples == 0) decoded.firstTime = time;
        else if (time != expectedTime) decoded.timesContiguous = false;
        // Taken from this sample's own time, so one gap does not shift later checks. A sample at 0
        // lasting 100 must be followed by one at 100; one at 120 clears timesContiguous.
        expectedTime = time + duration;
        decoded.pcm.insert(decoded.pcm.end(), bytes, bytes + length);
        ++decoded.samples;
    }
    return decoded;
}

Decoded decodeFile(const std::filesystem::path& file, bool discrete) {
    WORD stream = 0;
    DWORD output = 0;
    ComPtr<IWMSyncReader> reader = openForPcm(file, discrete, &stream, &output);
    // The default Decoded has no samples and end at S_OK, a value readToEnd never leaves behind.
    if (!reader) return {};
    return readToEnd(reader.get(), stream, output);
}

}  // namespace zem::wmf::test
