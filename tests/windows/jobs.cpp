// A compiled Windows host of the registered component, driven by tests/windows/jobs_test.sh from
// the Linux side, which compares what it wrote with what ffmpeg gives there.
//
//   windows_jobs decode IN OUT [SAMPLE]   decodes IN through AudioFileWMA3 (from sample frame
//                                         SAMPLE when given, by SeekFileToSample) and writes the
//                                         PCM without its headers to OUT; prints
//                                         "rate channels bits samples"
//   windows_jobs create                   creates each class through CoCreateInstance and prints
//                                         "<class> <HRESULT>" for each
//   windows_jobs broadcast PORT PRX SECONDS
//                                         serves a 997 Hz tone through AudioBroadcastServiceWMA3
//                                         on PORT in the profile of the .prx file PRX, answering
//                                         each RequestOnLoadAudioArray event on this thread while it
//                                         dispatches messages, for SECONDS; prints "serving" once
//                                         started and "events N" at the end
//   windows_jobs encode OUT PRX FRAMES    writes FRAMES frames of 44100 Hz, 2 channels, 16 bits
//                                         (silence with an impulse every 4410 frames) through
//                                         AudioFileWMA3 into OUT, in the profile of PRX
//   windows_jobs tags FILE [NAME=VALUE...]
//                                         reads FILE's tags through AudioFileWMAInformation3; with
//                                         values, sets them (Title, Artist, Album, Genre, Comments,
//                                         Year, Track) and writes them back; prints the tags read,
//                                         "Name=value" in UTF-8, one a line
//   windows_jobs append FILE TOKEN COUNT  COUNT times: appends " TOKEN<i>" to FILE's Comments, a
//                                         read-modify-write under the hosts' edit lock
//   windows_jobs hold FILE UNTIL          holds FILE open for reading, sharing only reading (as
//                                         a player may), until the file UNTIL exists; prints
//                                         "holding" once it has it
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"

namespace {

// Prints the HRESULT, then the description that the failing call left as the thread's COM error
// object. GetErrorInfo answers S_FALSE when there is none, which is why the test is for S_OK and
// not SUCCEEDED. It also hands over the reference, so the object is released here. The result is 1
// so that a job can end with "return Fail(...)"; wmain keeps 2 for wrong usage.
int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    IErrorInfo* error = nullptr;
    if (GetErrorInfo(0, &error) == S_OK && error) {
        BSTR text = nullptr;
        if (SUCCEEDED(error->GetDescription(&text)) && text) std::fprintf(stderr, "  %ls\n", text);
        // SysFreeString accepts null, so a failed GetDescription needs no branch of its own.
        SysFreeString(text);
        error->Release();
    }
    return 1;
}

// Calls one LONG getter of IAudioInfo through a pointer to member. The getter's HRESULT is
// dropped, so a getter that fails without writing shows up as 0 in the printed line.
LONG Property(IAudioInfo* info, HRESULT (STDMETHODCALLTYPE IAudioInfo::*get)(LONG*)) {
    LONG value = 0;
    (info->*get)(&value);
    return value;
}

// Opens IN, prints its format, seeks if asked, then pulls chunks until one carries no audio. Each
// chunk arrives with its own wave header in front, which is cut off, so OUT holds bare samples
// that can be compared byte for byte.
int Decode(const wchar_t* in, const wchar_t* out, const wchar_t* from) {
    IAudioFileWMA3* file = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AudioFileWMA3, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3,
                                  reinterpret_cast<void**>(&file));
    if (FAILED(hr)) return Fail("CoCreateInstance(AudioFileWMA3)", hr);
    BSTR name = SysAllocString(in);
    hr = file->OpenFile(name);
    SysFreeString(name);
    if (FAILED(hr)) return Fail("OpenFile", hr);
    IAudioInfo* info = nullptr;
    if (FAILED(hr = file->get_AudioInfo(&info))) return Fail("AudioInfo", hr);
    VARIANT samples;
    VariantInit(&samples);
    info->get_Samples(&samples);
    // Converted in place to a double, so V_R8 below is valid whichever numeric type the getter
    // chose. A double holds whole numbers exactly up to 2^53, and %.0f prints it without a
    // fraction.
    VariantChangeType(&samples, &samples, 0, VT_R8);
    // Printed before any seek, so the numbers describe the file as it was opened.
    std::printf("%ld %ld %ld %.0f\n", Property(info, &IAudioInfo::get_SampleRate),
                Property(info, &IAudioInfo::get_Channels), Property(info, &IAudioInfo::get_SampleSize),
                V_R8(&samples));
    info->Release();
    if (from) {
        VARIANT target, reached;
        VariantInit(&target);
        VariantInit(&reached);
        // The target travels as a 32-bit VT_I4, so SAMPLE has to fit a LONG. A text that is no
        // number becomes 0 through wcstol.
        V_VT(&target) = VT_I4;
        V_I4(&target) = std::wcstol(from, nullptr, 10);
        if (FAILED(hr = file->SeekFileToSample(target, 3, &reached))) return Fail("SeekFileToSample", hr);
        VariantClear(&reached);
    }
    FILE* pcm = _wfopen(out, L"wb");
    if (!pcm) return Fail("opening the output", E_FAIL);
    for (;;) {
        // A new array comes back on each pass and belongs to this loop, which destroys it before
        // deciding whether to go on.
        SAFEARRAY* array = nullptr;
        if (FAILED(hr = file->ReadFile(4096, &array))) return Fail("ReadFile", hr);
        const BYTE* bytes = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(const_cast<BYTE**>(&bytes)));
        // The array is one-dimensional and its elements are bytes, so the element count is the
        // size in bytes.
        const size_t size = array->rgsabound[0].cElements;
        // The header is a WAVEFORMATEX: 18 bytes, the last two of which give, low byte first, the
        // length of the extra format data after it. With 10 in bytes 16 and 17 the samples start
        // at 28; with 0 they start at 18. An array shorter than 18 bytes counts wholly as header,
        // so those two bytes are not read beyond its end.
        const size_t header = size >= 18 ? 18 + static_cast<size_t>(bytes[16] | (bytes[17] << 8)) : size;
        // The sizes are unsigned, so a header that claims more than the array holds must give 0
        // here and not wrap to a huge count. An array of 16402 bytes with no extra data leaves
        // 16384.
        const size_t data = size > header ? size - header : 0;
        if (data) std::fwrite(bytes + header, 1, data, pcm);
        SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
        // A header without samples is the end of the stream. The test stands after the destroy so
        // that the last array is freed too.
        if (data == 0) break;
    }
    std::fclose(pcm);
    file->CloseFile();
    file->Release();
    return 0;
}

// The host's format object as SetFormat reads it: one profile, the text of a .prx file.
class ProfileFormat : public IAudioFormatWMA {
public:
    explicit ProfileFormat(std::wstring profile) : profile_(std::move(profile)) {}
    // One pointer serves all three identifiers, as IAudioFormatWMA derives from the other two in a
    // single line. The out pointer is cleared before the identifier is looked at, so a refused
    // caller is left with null, and a successful one gets a counted reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IAudioFormatWMA) return E_NOINTERFACE;
        *out = static_cast<IAudioFormatWMA*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Reaching 0 deletes nothing, because the object is a local of Broadcast or Encode. Whoever
    // took a reference has to be done with it before that function returns, which is why both
    // release the component while the format still exists.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the stack
    // A count of 0 tells callers that there is no type information, and GetTypeInfo accordingly
    // refuses any index. The object is meant to be used through its vtable, not by name.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_ProfilesFile(BSTR* value) override { return Text(L"", value); }
    HRESULT STDMETHODCALLTYPE put_ProfilesFile(BSTR) override { return E_NOTIMPL; }
    // One profile, and get_ProfileNum selects index 0, the only one valid with this count. The two
    // must change together.
    HRESULT STDMETHODCALLTYPE get_ProfileCount(LONG* value) override { return value ? (*value = 1, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE get_ProfileName(BSTR* value) override { return Text(L"tone", value); }
    HRESULT STDMETHODCALLTYPE get_ProfileNum(LONG* value) override { return value ? (*value = 0, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_ProfileNum(LONG) override { return E_NOTIMPL; }
    // The text of the .prx file itself, which is what the component takes its encoding settings
    // from.
    HRESULT STDMETHODCALLTYPE get_ProfileData(BSTR* value) override { return Text(profile_.c_str(), value); }
    HRESULT STDMETHODCALLTYPE GetAudioFormat(IAudioFormat** format) override {
        if (format) *format = nullptr;
        return E_NOTIMPL;
    }

private:
    // Gives each getter a fresh BSTR that the caller must free. SysAllocString returns null for a
    // non-null text only when memory runs out, hence the error chosen.
    static HRESULT Text(const wchar_t* text, BSTR* value) {
        if (!value) return E_POINTER;
        *value = SysAllocString(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    std::wstring profile_;
    ULONG references_ = 1;
};

// The service's events: each RequestOnLoadAudioArray (DISPID 1) is answered with the next 100 ms of
// a 997 Hz tone, 44100 Hz, two channels, 16 bits.
class ToneSink : public IDispatch {
public:
    // The service is borrowed without AddRef, so the caller has to keep it alive for as long as
    // this sink is connected.
    explicit ToneSink(IAudioBroadcastServiceWMA3* service) : service_(service) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The events identifier is accepted besides IDispatch because a connection point may ask a
        // sink for exactly that interface when it is advised.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID__IAudioBroadcastServiceWMA3Events)
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the stack
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Answers a request by building one array, a wave header followed by samples, and sending it
    // to the service before returning. The event's arguments are not needed, since the sink keeps
    // its own position in the tone.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != 1) return DISP_E_MEMBERNOTFOUND;
        ++events;
        constexpr LONG kFrames = 4410;
        // 18 header bytes and 4410 frames of 4 bytes make 17658 bytes.
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 18 + kFrames * 4);
        if (!array) return S_OK;
        BYTE* bytes = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&bytes));
        // The 18 bytes of a WAVEFORMATEX written as nine little-endian words: PCM, 2 channels, the
        // rate, the bytes per second, the frame size, the bits and no extra data. The two 32-bit
        // fields are split into low and high words: 44100 fits the low one, while 176400 becomes
        // 45328 and 2, since 2 * 65536 + 45328 = 176400.
        const WORD header[9] = {1, 2, 44100 & 0xFFFF, 0, (44100 * 4) & 0xFFFF, (44100 * 4) >> 16, 4, 16, 0};
        std::memcpy(bytes, header, 18);
        // frame_ runs on from one event to the next. 100 ms hold 99.7 periods of 997 Hz, so
        // starting each array at 0 would put a jump in the wave at every boundary.
        for (LONG i = 0; i < kFrames; ++i, ++frame_) {
            const auto sample = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * 3.14159265358979323846 * 997.0 * frame_ / 44100.0)));
            // Frame i starts at 18 + 4 * i, left sample first and the same value 2 bytes later on
            // the right.
            std::memcpy(bytes + 18 + i * 4, &sample, 2);
            std::memcpy(bytes + 20 + i * 4, &sample, 2);
        }
        SafeArrayUnaccessData(array);
        const HRESULT hr = service_->SendAudioArray(&array);
        // Kept in a field because Invoke itself answers S_OK. Broadcast looks at it after each
        // round of messages, stops serving and reports it. A later success does not clear it.
        if (FAILED(hr)) failure = hr;
        SafeArrayDestroy(array);
        return S_OK;
    }
    // Counted before the array is allocated, so it tells how many requests arrived and not how
    // many were answered with audio.
    long events = 0;
    HRESULT failure = S_OK;

private:
    IAudioBroadcastServiceWMA3* service_;
    long long frame_ = 0;
    ULONG references_ = 1;
};

// A text in UTF-8 and back.
std::string Utf8(const wchar_t* text) {
    // With -1 as the input length the count includes the terminating null, so 1 means an empty
    // text and 0 a failure.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The string is made one shorter than the count. A single "é" gives 3, two bytes and the null,
    // and so a string of 2.
    std::string out(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    // The null written by this call lands on the terminator that std::string keeps behind its
    // characters, so passing the full length stays within the buffer.
    if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    // The length is given explicitly, so no terminator is counted and the result needs no
    // trimming. For an empty text the call yields 0 and the result is empty.
    std::wstring out(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
    return out;
}

// Reads the whole file before converting it, because a UTF-8 sequence may be split between two
// chunks of 4096 bytes. The file has to be UTF-8. One that cannot be opened and one with nothing
// in it both give an empty text, which the callers report as a failure.
std::wstring ProfileText(const wchar_t* prx) {
    FILE* file = _wfopen(prx, L"rb");
    if (!file) return {};
    std::string utf8;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) utf8.append(chunk, n);
    std::fclose(file);
    return Wide(utf8);
}

// Sets the format, connects the sink, starts the service and then pumps messages until the time is
// up or a send fails. The sink must be connected before Start, or the first requests for audio
// would find nobody to answer them.
int Broadcast(const wchar_t* port, const wchar_t* prx, const wchar_t* seconds) {
    const std::wstring profile = ProfileText(prx);
    if (profile.empty()) return Fail("opening the profile", E_FAIL);

    IAudioBroadcastServiceWMA3* service = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AudioBroadcastServiceWMA3, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IAudioBroadcastServiceWMA3, reinterpret_cast<void**>(&service));
    if (FAILED(hr)) return Fail("CoCreateInstance(AudioBroadcastServiceWMA3)", hr);
    ProfileFormat format(profile);
    if (FAILED(hr = service->SetFormat(&format))) return Fail("SetFormat", hr);
    ToneSink sink(service);
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    if (FAILED(hr = service->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
        return Fail("IConnectionPointContainer", hr);
    if (FAILED(hr = container->FindConnectionPoint(DIID__IAudioBroadcastServiceWMA3Events, &point)))
        return Fail("FindConnectionPoint", hr);
    if (FAILED(hr = point->Advise(&sink, &cookie))) return Fail("Advise", hr);
    // The rate, channels and bits given here are those that ToneSink writes in the header of each
    // array; change them together.
    if (FAILED(hr = service->Start(std::wcstol(port, nullptr, 10), 44100, 2, 16))) return Fail("Start", hr);
    std::printf("serving\n");
    // A piped stdout is buffered, so without the flush a script waiting for this word would not
    // see it until the process ends.
    std::fflush(stdout);
    const DWORD until = GetTickCount() + static_cast<DWORD>(std::wcstol(seconds, nullptr, 10)) * 1000;
    // The signed difference keeps the deadline right when the 32-bit tick count wraps: with until
    // at 0x10 and the clock at 0xFFFFFFF0 it is still 32 ms ahead. This holds for durations below
    // 2^31 ms, about 24 days.
    while (static_cast<LONG>(until - GetTickCount()) > 0 && SUCCEEDED(sink.failure)) {
        // Sleeps until a message arrives, but at most 50 ms, so the deadline is noticed even when
        // the queue stays empty.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    // The service is stopped while the sink is still connected, and only then is the sink taken
    // off and the service released. Both locals outlive these calls.
    service->Stop();
    point->Unadvise(cookie);
    point->Release();
    container->Release();
    service->Release();
    // Printed before the failure is looked at, so the count appears in either case.
    std::printf("events %ld\n", sink.events);
    if (FAILED(sink.failure)) return Fail("SendAudioArray", sink.failure);
    return 0;
}

// Sets the profile before creating the file, then writes blocks of generated samples, each with
// its own wave header. A count of 0, or one that is no number, writes no block, and the file is
// still created and closed.
int Encode(const wchar_t* out, const wchar_t* prx, const wchar_t* count) {
    const std::wstring profile = ProfileText(prx);
    if (profile.empty()) return Fail("opening the profile", E_FAIL);
    IAudioFileWMA3* file = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AudioFileWMA3, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3,
                                  reinterpret_cast<void**>(&file));
    if (FAILED(hr)) return Fail("CoCreateInstance(AudioFileWMA3)", hr);
    ProfileFormat format(profile);
    if (FAILED(hr = file->SetFormat(&format))) return Fail("SetFormat", hr);
    BSTR name = SysAllocString(out);
    hr = file->CreateFile(name);
    SysFreeString(name);
    if (FAILED(hr)) return Fail("CreateFile", hr);
    const LONG frames = std::wcstol(count, nullptr, 10);
    constexpr LONG kBlock = 4096;
    const WORD header[9] = {1, 2, 44100 & 0xFFFF, 0, (44100 * 4) & 0xFFFF, (44100 * 4) >> 16, 4, 16, 0};
    for (LONG done = 0; done < frames;) {
        // The last block is cut to what remains: 10000 frames go out as 4096, 4096 and 1808.
        const LONG n = std::min(kBlock, frames - done);
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(18 + n * 4));
        if (!array) return Fail("SafeArrayCreateVector", E_OUTOFMEMORY);
        BYTE* bytes = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&bytes));
        std::memcpy(bytes, header, 18);
        std::memset(bytes + 18, 0, static_cast<size_t>(n) * 4);
        // The position is counted from the start of the stream and not of the block. The impulse
        // of frame 4410 therefore falls at i = 314 of the second block, and that of frame 8820 at
        // i = 628 of the third.
        for (LONG i = 0; i < n; ++i)
            if ((done + i) % 4410 == 0) {
                const int16_t impulse = 20000;
                std::memcpy(bytes + 18 + i * 4, &impulse, 2);
                std::memcpy(bytes + 20 + i * 4, &impulse, 2);
            }
        SafeArrayUnaccessData(array);
        hr = file->WriteFile(&array);
        // Destroyed before the result is tested, so a failed write does not keep the array.
        SafeArrayDestroy(array);
        if (FAILED(hr)) return Fail("WriteFile", hr);
        done += n;
    }
    // Checked, because an error while finishing the output has to fail the job as much as one
    // while writing.
    if (FAILED(hr = file->CloseFile())) return Fail("CloseFile", hr);
    file->Release();
    std::printf("frames %ld\n", static_cast<long>(frames));
    return 0;
}

// The tags this host reads and writes, by their property names.
struct Tag {
    const char* name;
    // A tag has either the two text members or the two number members, with the other two null.
    // TagValue and PutTag choose by the number members.
    HRESULT (STDMETHODCALLTYPE IAudioFileWMAInformation3::*getText)(BSTR*);
    HRESULT (STDMETHODCALLTYPE IAudioFileWMAInformation3::*putText)(BSTR);
    HRESULT (STDMETHODCALLTYPE IAudioFileWMAInformation3::*getNumber)(LONG*);
    HRESULT (STDMETHODCALLTYPE IAudioFileWMAInformation3::*putNumber)(LONG);
};
using Info = IAudioFileWMAInformation3;
// The order is the order of printing, and Append reaches Comments as element 4, so new tags belong
// after it.
const Tag kTags[] = {
    {"Title", &Info::get_Title, &Info::put_Title, nullptr, nullptr},
    {"Artist", &Info::get_Artist, &Info::put_Artist, nullptr, nullptr},
    {"Album", &Info::get_Album, &Info::put_Album, nullptr, nullptr},
    {"Genre", &Info::get_Genre, &Info::put_Genre, nullptr, nullptr},
    {"Comments", &Info::get_Comments, &Info::put_Comments, nullptr, nullptr},
    {"Year", nullptr, nullptr, &Info::get_Year, &Info::put_Year},
    {"Track", nullptr, nullptr, &Info::get_Track, &Info::put_Track},
};

// The HRESULT of the getter is dropped: a number that could not be read prints as 0 and a null
// text as nothing, so each tag still gets its line.
std::string TagValue(Info* info, const Tag& tag) {
    if (tag.getNumber) {
        LONG value = 0;
        (info->*tag.getNumber)(&value);
        return std::to_string(value);
    }
    BSTR value = nullptr;
    (info->*tag.getText)(&value);
    std::string text = value ? Utf8(value) : std::string();
    SysFreeString(value);
    return text;
}

HRESULT PutTag(Info* info, const Tag& tag, const std::string& value) {
    // strtol stops at the first character that is no digit: "2004x" sets 2004 and "abc" sets 0.
    if (tag.putNumber) return (info->*tag.putNumber)(std::strtol(value.c_str(), nullptr, 10));
    BSTR text = SysAllocString(Wide(value).c_str());
    const HRESULT hr = (info->*tag.putText)(text);
    SysFreeString(text);
    return hr;
}

HRESULT ReadTags(Info* info, const wchar_t* path) {
    BSTR name = SysAllocString(path);
    const HRESULT hr = info->GetAudioInformation(name);
    SysFreeString(name);
    return hr;
}

HRESULT WriteTags(Info* info, const wchar_t* path) {
    BSTR name = SysAllocString(path);
    const HRESULT hr = info->SetAudioInformation(name);
    SysFreeString(name);
    return hr;
}

// Reads the file's tags first, even when setting some, so that the write puts back the others with
// the values they had. The assignments change only the object; the file is written once, after all
// of them have been accepted.
int Tags(const wchar_t* path, int count, wchar_t** assignments) {
    Info* info = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AudioFileWMAInformation3, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IAudioFileWMAInformation3, reinterpret_cast<void**>(&info));
    if (FAILED(hr)) return Fail("CoCreateInstance(AudioFileWMAInformation3)", hr);
    if (FAILED(hr = ReadTags(info, path))) return Fail("GetAudioInformation", hr);
    for (int i = 0; i < count; ++i) {
        const std::string assignment = Utf8(assignments[i]);
        // The first equals sign divides name from value, so "Title=a=b" sets Title to "a=b".
        const size_t equals = assignment.find('=');
        const Tag* tag = nullptr;
        for (const Tag& t : kTags)
            if (equals != std::string::npos && assignment.compare(0, equals, t.name) == 0 && std::strlen(t.name) == equals) tag = &t;
        // An unknown name, or an argument without an equals sign, ends the job before the write,
        // so the file keeps its tags even if earlier assignments were good.
        if (!tag) return Fail(("the tag " + assignment).c_str(), E_INVALIDARG);
        if (FAILED(hr = PutTag(info, *tag, assignment.substr(equals + 1)))) return Fail(tag->name, hr);
    }
    // Without assignments the file is only read.
    if (count > 0 && FAILED(hr = WriteTags(info, path))) return Fail("SetAudioInformation", hr);
    for (const Tag& tag : kTags) std::printf("%s=%s\n", tag.name, TagValue(info, tag).c_str());
    info->Release();
    return 0;
}

// The hosts' edit lock: the byte at 2^62 of the file, held from the read to the write, so that two
// hosts' read-modify-writes of one file follow each other.
HANDLE LockForEdit(const wchar_t* path) {
    // Shares reading, writing and deleting, so that this handle does not itself keep out the
    // component, or another host that wants to wait for the lock.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    OVERLAPPED at{};
    // The high half of the offset: 2^30 * 2^32 = 2^62. Windows enforces byte locks against reads
    // and writes, so the locked byte lies far behind any real data, and a range past the end of a
    // file may be locked.
    at.OffsetHigh = 1u << 30;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {  // waits
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    // The lock lives as long as this handle; the caller ends it with CloseHandle.
    return file;
}

// Takes and drops the lock on each pass, so that several processes can take turns on one file. The
// read comes after the lock and the write before its end; otherwise two hosts could start from the
// same comments and one token would be lost.
int Append(const wchar_t* path, const wchar_t* token, const wchar_t* count) {
    const long times = std::wcstol(count, nullptr, 10);
    for (long i = 0; i < times; ++i) {
        HANDLE lock = LockForEdit(path);
        if (lock == INVALID_HANDLE_VALUE) return Fail("the edit lock", HRESULT_FROM_WIN32(GetLastError()));
        Info* info = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_AudioFileWMAInformation3, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IAudioFileWMAInformation3, reinterpret_cast<void**>(&info));
        if (FAILED(hr)) return Fail("CoCreateInstance(AudioFileWMAInformation3)", hr);
        if (FAILED(hr = ReadTags(info, path))) return Fail("GetAudioInformation", hr);
        // With "x" in the file and the token A, the first pass writes "x A0" and the second "x A0
        // A1".
        const std::string comments = TagValue(info, kTags[4]) + " " + Utf8(token) + std::to_string(i);
        if (FAILED(hr = PutTag(info, kTags[4], comments))) return Fail("Comments", hr);
        if (FAILED(hr = WriteTags(info, path))) return Fail("SetAudioInformation", hr);
        info->Release();
        CloseHandle(lock);
    }
    return 0;
}

// While this handle is open, another open that asks for write or delete access fails with a
// sharing violation.
int Hold(const wchar_t* path, const wchar_t* until) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("opening the file to hold", HRESULT_FROM_WIN32(GetLastError()));
    std::printf("holding\n");
    std::fflush(stdout);
    // Looks for UNTIL every 50 ms, 1200 times at most, so the hold ends after about a minute even
    // if the file never appears.
    for (int i = 0; i < 1200 && GetFileAttributesW(until) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    CloseHandle(file);
    return 0;
}

// Asks for IUnknown only, so the result speaks of registration and creation and not of a
// particular interface. The job succeeds whatever the results are; the reader of the output judges
// them, 0x80040154 for instance being a class that is not registered.
int Create() {
    struct Class {
        const char* name;
        CLSID clsid;
    };
    const Class classes[] = {
        {"AudioInfo", CLSID_AudioInfo},
        {"AudioFileWMA3", CLSID_AudioFileWMA3},
        {"AudioFileWMAInformation3", CLSID_AudioFileWMAInformation3},
        {"AudioBroadcastServiceWMA3", CLSID_AudioBroadcastServiceWMA3},
    };
    for (const Class& c : classes) {
        IUnknown* object = nullptr;
        const HRESULT hr = CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void**>(&object));
        std::printf("%s 0x%08lX\n", c.name, static_cast<unsigned long>(hr));
        if (object) object->Release();
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // CoInitialize makes this thread a single-threaded apartment, which is why Broadcast has to
    // pump messages.
    if (FAILED(CoInitialize(nullptr))) return 2;
    // The jobs return 0 or 1, so a 2 left at the end means that no name with a fitting number of
    // arguments matched, and the usage is printed.
    int status = 2;
    const std::wstring job = argc > 1 ? argv[1] : L"";
    if (job == L"decode" && (argc == 4 || argc == 5)) status = Decode(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (job == L"create" && argc == 2) status = Create();
    if (job == L"broadcast" && argc == 5) status = Broadcast(argv[2], argv[3], argv[4]);
    if (job == L"encode" && argc == 5) status = Encode(argv[2], argv[3], argv[4]);
    // Everything behind the program, the job and FILE is an assignment, so there are argc - 3 of
    // them, possibly none.
    if (job == L"tags" && argc >= 3) status = Tags(argv[2], argc - 3, argv + 3);
    if (job == L"append" && argc == 5) status = Append(argv[2], argv[3], argv[4]);
    if (job == L"hold" && argc == 4) status = Hold(argv[2], argv[3]);
    if (status == 2)
        std::fprintf(stderr, "usage: windows_jobs decode IN OUT [SAMPLE] | create | broadcast PORT PRX SECONDS | "
                             "encode OUT PRX FRAMES | tags FILE [NAME=VALUE...] | append FILE TOKEN COUNT | hold FILE UNTIL\n");
    CoUninitialize();
    return status;
}
