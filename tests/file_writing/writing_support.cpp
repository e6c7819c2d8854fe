/*
 * Supplies the format objects, audio arrays and measurements that the writing tests share. Format
 * objects come either from the real stock profiles or from a fake whose answers the test chooses.
 * Audio travels from sinePcm, which makes raw 16-bit samples, through makeArray, which puts a wave
 * header before them, to writeArray, which passes the array to the file object and frees it. After
 * a test has decoded the finished file, measure turns the samples back into a level and a
 * frequency to compare with the tone that went in.
 */
#include "writing_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "hostkit/audio_format_wma.h"

namespace zem::file::test {

using namespace zem::atl;

namespace {

// A format object that returns its profile number and text from answers, so a test can combine
// values that a real one would not give. The other getters return fixed values, and the setters
// and IDispatch methods return E_NOTIMPL.
class FakeFormat : public ObjectRoot, public IAudioFormatWMA {
public:
    static std::span<const InterfaceEntry> InterfaceTable() {
        // The table is static because the returned span does not own it and has to stay valid
        // after the call.
        static const std::array<InterfaceEntry, 1> table{InterfaceOf<FakeFormat, IAudioFormatWMA>()};
        return table;
    }
    // Filled in by makeFormat after the object is created, so it must be set before the object is
    // passed to SetFormat.
    FormatAnswers answers;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ProfilesFile(BSTR* pVal) override {
        *pVal = SysAllocString(u"fake.prxs");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ProfilesFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ProfileCount(LONG* pVal) override {
        *pVal = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProfileName(BSTR* pVal) override {
        *pVal = SysAllocString(u"fake");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProfileNum(LONG* pVal) override {
        // On failure the output is left untouched, so a caller has to look at the result before
        // using the number.
        if (answers.failProfileNum) return E_FAIL;
        *pVal = answers.profileNum;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ProfileNum(LONG) override { return E_NOTIMPL; }
    // The length is passed explicitly, so an empty text still gives a real zero-length BSTR. As
    // usual in COM, the caller frees it.
    HRESULT STDMETHODCALLTYPE get_ProfileData(BSTR* pVal) override {
        *pVal = SysAllocStringLen(answers.profileData.data(), static_cast<UINT>(answers.profileData.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAudioFormat(IAudioFormat**) override { return E_NOTIMPL; }
};

}  // namespace

ComPtr<IAudioFormatWMA> makeFormat(const FormatAnswers& answers) {
    ComObject<FakeFormat>* object = nullptr;
    EXPECT_EQ(CreateDirect(&object), S_OK);
    object->answers = answers;
    return ComPtr<IAudioFormatWMA>(object);
}

ComPtr<IAudioFormatWMA> stockFormat(const std::u16string& name) {
    ComPtr<IAudioFormatWMA> format;
    EXPECT_EQ(zem::hostkit::CreateAudioFormatWMA(format.put()), S_OK);
    // A negative number means the name was not found; the check reports that here, before the
    // number is used.
    const LONG number = zem::hostkit::FindProfile(format.get(), name);
    EXPECT_GE(number, 0);
    EXPECT_EQ(format->put_ProfileNum(number), S_OK);
    return format;
}

// Builds the byte array WriteFile takes: a wave header followed directly by the samples. The
// caller owns the result and normally gives it to writeArray, which frees it.
SAFEARRAY* makeArray(WORD tag, WORD channels, DWORD rate, WORD bits, const std::vector<uint8_t>& frames) {
    WAVEFORMATEXTENSIBLE wave{};
    // The byte rate and block size follow from the other values: 44100 Hz, two channels and 16
    // bits give 176400 and 4.
    wave.Format = {tag, channels, rate, rate * channels * bits / 8, static_cast<WORD>(channels * bits / 8), bits, 0};
    size_t headerSize = sizeof(WAVEFORMATEX);
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // The extensible form adds 22 bytes to the 18 of WAVEFORMATEX, so the samples start at
        // byte 40.
        wave.Format.cbSize = 22;
        wave.Samples.wValidBitsPerSample = bits;
        wave.dwChannelMask = channels == 1 ? 0x4 : 0x3;
        wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        headerSize = sizeof wave;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(headerSize + frames.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    // The extensible structure begins with the plain one, so copying its first 18 bytes gives a
    // correct plain header.
    std::memcpy(data, &wave, headerSize);
    // Empty frames give an array of just the header; the test also avoids calling memcpy with a
    // null data pointer.
    if (!frames.empty()) std::memcpy(static_cast<uint8_t*>(data) + headerSize, frames.data(), frames.size());
    SafeArrayUnaccessData(array);
    return array;
}

// Writes the same sine to each channel. The length counts frames, not seconds or bytes, and
// amplitude 1.0 peaks at 32767, so values up to 1 fit in 16 bits.
std::vector<uint8_t> sinePcm(DWORD rate, WORD channels, uint64_t frames, double frequency, double amplitude) {
    std::vector<uint8_t> out(frames * channels * 2);
    for (uint64_t i = 0; i < frames; ++i) {
        const auto value =
            static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * double(i) / rate)));
        for (WORD c = 0; c < channels; ++c) {
            // Low byte first: in stereo, frame 3 of channel 1 occupies bytes 14 and 15.
            out[(i * channels + c) * 2] = static_cast<uint8_t>(value);
            out[(i * channels + c) * 2 + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
        }
    }
    return out;
}

HRESULT writeArray(IAudioFileWMA3* file, SAFEARRAY* array) {
    // Takes over the array and frees it on return, also when WriteFile fails, so callers must not
    // use it again.
    SafeArrayPtr owner(array);
    SAFEARRAY* passed = array;
    return file->WriteFile(&passed);
}

// Works on 16-bit interleaved PCM and looks at the first channel alone.
Tone measure(const std::vector<uint8_t>& pcm, WORD channels, DWORD rate) {
    const size_t frames = pcm.size() / 2 / channels;
    // Skip the codec's fade-in and fade-out at both ends.
    const size_t first = frames / 10, last = frames - frames / 10;
    auto sample = [&](size_t i) {
        // The cast to int16_t restores the sign: bytes FF FF join to 65535 and become -1.
        return static_cast<int16_t>(pcm[i * channels * 2] | pcm[i * channels * 2 + 1] << 8) / 32767.0;
    };
    double sum = 0;
    size_t crossings = 0, firstCrossing = 0, lastCrossing = 0;
    for (size_t i = first; i < last; ++i) {
        sum += sample(i) * sample(i);
        // Counts rising passes through zero, one per period of a clean tone. The test for i >
        // first keeps the previous sample inside the measured range.
        if (i > first && sample(i - 1) < 0 && sample(i) >= 0) {
            if (crossings == 0) firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    Tone tone;
    tone.rms = std::sqrt(sum / double(last - first));
    // n crossings enclose n - 1 periods: 1001 crossings spread over 44100 frames at 44100 Hz give
    // 1000 Hz. With fewer than two there is no period to measure, and the frequency keeps its
    // initial value.
    if (crossings > 1) tone.frequency = double(crossings - 1) * rate / double(lastCrossing - firstCrossing);
    return tone;
}

}  // namespace zem::file::test
