/*
 * Runs the command-line tool and drives the COM file object for the tests, turning SAFEARRAY and
 * VARIANT results into plain vectors and structs. prepareHost has to run before createFileObject,
 * which finds the class through the registration and apartment set up there. A read passes from
 * readFrames to takeArray, which takes over the array, and is then split into header and PCM;
 * readToEnd repeats this until a read comes up short. Helpers that return a value record failures
 * with EXPECT and carry on, because ASSERT needs a void function.
 */
#include "support.h"

#include "sample_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zem::file::test {

fs::path binDir() {
    const char* dir = std::getenv("ZEMWMA_BIN");
    return dir ? fs::path(dir) : fs::path("bin");
}

fs::path samplesDir() { return zem::test::SamplesDir(); }

// The "-" sends the PCM to standard output, so it arrives in the result's out. extra goes into the
// shell command unquoted, which lets it hold several options; the caller quotes where needed.
CommandResult zemwmaDecode(const fs::path& file, const std::string& extra) {
    return run(shellQuoted(binDir() / "zemwma") + " decode " + shellQuoted(file) + " - " + extra);
}

std::vector<uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

void registerModule(const fs::path& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << path;
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr) << path;
    EXPECT_EQ(registerServer(), S_OK) << path;
    FreeLibrary(module);
}

}  // namespace

void prepareHost() {
    static bool registered = false;
    if (!registered) {
        // Set before the attempt, so a failed registration is reported once and not repeated by
        // later tests.
        registered = true;
        registerModule(binDir() / "ZemAudioCompress3.so");
        registerModule(binDir() / "ZemAudioFileWMA3.so");
    }
    // Every test thread is the main thread; a second CoInitialize only counts up.
    static bool entered = CoInitialize(nullptr) >= 0;
    // S_FALSE, the answer for a thread that is already initialised, also passes the >= 0 test. The
    // static keeps the first outcome for the whole process.
    ASSERT_TRUE(entered);
}

ComPtr<IAudioFileWMA3> createFileObject() {
    ComPtr<IAudioFileWMA3> file;
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMA3", &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, file.put_void()), S_OK);
    return file;
}

std::vector<uint8_t> takeArray(SAFEARRAY* array) {
    // Takes the array before any return, so the caller must not use it afterwards.
    atl::SafeArrayPtr owner(array);
    std::vector<uint8_t> bytes;
    if (!array) return bytes;
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    // Starts at a value the check rejects, so a failed call cannot pass for a lower bound of 0;
    // VT_EMPTY below does the same for the type.
    LONG lower = -1;
    SafeArrayGetLBound(array, 1, &lower);
    EXPECT_EQ(lower, 0);
    VARTYPE type = VT_EMPTY;
    SafeArrayGetVartype(array, &type);
    EXPECT_EQ(type, VT_UI1);
    // Declared after owner and so destroyed before it: the data is unlocked before the array goes.
    atl::SafeArrayDataLock lock;
    if (FAILED(lock.Acquire(array))) return bytes;
    auto span = lock.bytes();
    bytes.assign(span.begin(), span.end());
    return bytes;
}

ReadResult readFrames(IAudioFileWMA3* file, LONG frames) {
    ReadResult result;
    SAFEARRAY* array = nullptr;
    result.hr = file->ReadFile(frames, &array);
    result.arrayHandedOut = array != nullptr;
    std::vector<uint8_t> bytes = takeArray(array);
    if (bytes.size() >= 18) {
        // cbSize is the little-endian word at offset 16 of a WAVEFORMATEX. With cbSize 10 the
        // header is 28 bytes, and a 4124-byte array leaves 4096 bytes of PCM. The min below keeps
        // the split inside an array shorter than its header claims.
        const size_t cbSize = bytes[16] | (bytes[17] << 8);
        const size_t headerBytes = std::min(bytes.size(), 18 + cbSize);
        result.header.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(headerBytes));
        result.pcm.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerBytes), bytes.end());
    } else {
        result.pcm = std::move(bytes);
    }
    return result;
}

std::vector<uint8_t> readToEnd(IAudioFileWMA3* file, LONG block) {
    std::vector<uint8_t> all;
    const InfoValues info = readInfo(file);
    const size_t wanted = static_cast<size_t>(block) * static_cast<size_t>(info.blockAlign);
    for (;;) {
        ReadResult read = readFrames(file, block);
        EXPECT_EQ(read.hr, S_OK);
        if (FAILED(read.hr)) break;
        all.insert(all.end(), read.pcm.begin(), read.pcm.end());
        // With 4096-frame blocks of 4-byte frames, wanted is 16384. A stream that ends exactly on
        // a block needs one more, empty read to stop.
        if (read.pcm.size() < wanted) break;
    }
    return all;
}

namespace {

LONGLONG variantValue(VARIANT& v, VARTYPE* type) {
    if (type) *type = v.vt;
    const LONGLONG value = v.llVal;
    // Cleared only after the value is copied out, which also makes v ready for the next getter.
    VariantClear(&v);
    return value;
}

}  // namespace

InfoValues readInfo(IAudioFileWMA3* file) {
    InfoValues values;
    ComPtr<IAudioInfo> info;
    EXPECT_EQ(file->get_AudioInfo(info.put()), S_OK);
    if (!info) return values;
    info->get_SampleRate(&values.sampleRate);
    info->get_Bitrate(&values.bitrate);
    info->get_Channels(&values.channels);
    info->get_SampleSize(&values.sampleSize);
    info->get_FormatTag(&values.formatTag);
    info->get_BlockAlign(&values.blockAlign);
    info->get_ChannelsMask(&values.channelsMask);
    info->get_CompressRate(&values.compressRate);
    VARIANT v;
    VariantInit(&v);
    info->get_Duration(&v);
    values.duration = variantValue(v, &values.durationType);
    info->get_Samples(&v);
    values.samples = variantValue(v, nullptr);
    info->get_Size(&v);
    values.size = variantValue(v, nullptr);
    info->get_Position(&v);
    values.position = variantValue(v, nullptr);
    return values;
}

atl::Variant i8(LONGLONG value) { return atl::Variant::MakeI8(value); }

namespace {

template <class Seek>
PositionResult seek(Seek method, IAudioFileWMA3* file, const VARIANT& target, LONG origin) {
    PositionResult result;
    VARIANT out;
    VariantInit(&out);
    // Type and value are recorded even when the call fails, so a test can check what a failed seek
    // leaves behind.
    result.hr = (file->*method)(target, origin, &out);
    result.type = out.vt;
    result.value = out.llVal;
    VariantClear(&out);
    return result;
}

}  // namespace

PositionResult seekBytes(IAudioFileWMA3* file, const VARIANT& target, LONG origin) {
    return seek(&IAudioFileWMA3::SeekFile, file, target, origin);
}
PositionResult seekMs(IAudioFileWMA3* file, const VARIANT& target, LONG origin) {
    return seek(&IAudioFileWMA3::SeekFileToMs, file, target, origin);
}
PositionResult seekSamples(IAudioFileWMA3* file, const VARIANT& target, LONG origin) {
    return seek(&IAudioFileWMA3::SeekFileToSample, file, target, origin);
}

ErrorObject takeErrorObject() {
    ErrorObject error;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the object off the thread and answers S_FALSE when there is none, so a
    // second call in a row reports present as false.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return error;
    error.present = true;
    atl::Bstr text;
    if (SUCCEEDED(info->GetDescription(text.put()))) error.description = std::u16string(text.view());
    if (SUCCEEDED(info->GetSource(text.put()))) error.source = std::u16string(text.view());
    info->GetGUID(&error.guid);
    return error;
}

}  // namespace zem::file::test
