// The generated interfaces must put every member in the vtable slot that
// early-bound clients were compiled against. Each recorder overrides every
// method with the expected signature (so a wrong type or a missing member does
// not compile) and notes which method a raw slot call reached.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "ZemAudioFileWMA3.h"

namespace {

// Supplies the seven IUnknown and IDispatch methods for whichever interface is being tested, so a
// derived recorder adds only that interface's own members. A member that is left out stays pure
// virtual, and the recorder can then not be instantiated.
template <class Interface>
class Recorder : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return note("QueryInterface"); }
    // The count is a constant because nobody owns a recorder through it: reachedSlots keeps the
    // recorder on the stack, and calling the Release slot must not destroy it halfway through the
    // walk.
    ULONG STDMETHODCALLTYPE AddRef() override { note("AddRef"); return 1; }
    ULONG STDMETHODCALLTYPE Release() override { note("Release"); return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return note("GetTypeInfoCount"); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return note("GetTypeInfo"); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return note("GetIDsOfNames");
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return note("Invoke");
    }
    // Holds only the latest method name. It is public because reachedSlots passes its address to
    // callSlot.
    std::string reached;

protected:
    HRESULT note(const char* name) {
        reached = name;
        return S_OK;
    }
};

// The name is stringized from the same token that is overridden, so the recorded text cannot drift
// from the method. The variable arguments are the parameter types and may be absent, as for
// CloseFile.
#define RECORD(method, ...) \
    HRESULT STDMETHODCALLTYPE method(__VA_ARGS__) override { return note(#method); }

// The order of the RECORD lines here has no effect on the slots. These are overrides, so each one
// lands in the slot its interface declaration gave it; the order under test is that of the
// generated header, compared with kCases.
struct FileRecorder final : Recorder<IAudioFileWMA3> {
    RECORD(OpenFile, BSTR)
    RECORD(CreateFile, BSTR)
    RECORD(CloseFile)
    RECORD(WriteFile, SAFEARRAY**)
    RECORD(ReadFile, LONG, SAFEARRAY**)
    RECORD(SeekFile, VARIANT, LONG, VARIANT*)
    RECORD(SeekFileToMs, VARIANT, LONG, VARIANT*)
    RECORD(SeekFileToSample, VARIANT, LONG, VARIANT*)
    RECORD(get_Status, LONG*)
    RECORD(get_AudioInfo, IAudioInfo**)
    RECORD(SetFormat, IAudioFormatWMA*)
    RECORD(get_FileShareMode, LONG*)
    RECORD(put_FileShareMode, LONG)
    RECORD(get_FileReadMode, LONG*)
    RECORD(put_FileReadMode, LONG)
    RECORD(get_VariantTypeRangeMode, LONG*)
    RECORD(put_VariantTypeRangeMode, LONG)
    RECORD(SetAdditionalParam, BSTR, VARIANT)
    RECORD(GetAdditionalParam, BSTR, VARIANT*)
};

// The slot walk cannot see parameter types, so the signatures written here are their only check.
// If get_Duration became LONG* instead of VARIANT*, the override would stop compiling.
struct InfoRecorder final : Recorder<IAudioInfo> {
    RECORD(get_SampleRate, LONG*)
    RECORD(get_Bitrate, LONG*)
    RECORD(get_Duration, VARIANT*)
    RECORD(get_Samples, VARIANT*)
    RECORD(get_Channels, LONG*)
    RECORD(get_SampleSize, LONG*)
    RECORD(get_FormatTag, LONG*)
    RECORD(get_FormatString, BSTR*)
    RECORD(get_BlockAlign, LONG*)
    RECORD(get_CompressRate, DOUBLE*)
    RECORD(get_Size, VARIANT*)
    RECORD(get_Position, VARIANT*)
    RECORD(get_ChannelsMask, LONG*)
};

// Eight members of its own follow the seven inherited ones, so they fill slots 7 to 14, with
// GetAudioFormat last.
struct FormatWmaRecorder final : Recorder<IAudioFormatWMA> {
    RECORD(get_ProfilesFile, BSTR*)
    RECORD(put_ProfilesFile, BSTR)
    RECORD(get_ProfileCount, LONG*)
    RECORD(get_ProfileName, BSTR*)
    RECORD(get_ProfileNum, LONG*)
    RECORD(put_ProfileNum, LONG)
    RECORD(get_ProfileData, BSTR*)
    RECORD(GetAudioFormat, IAudioFormat**)
};

// A property that can be read and written takes two slots, the getter first. put_ExtraData takes a
// SAFEARRAY** just as its getter does, which the slot test alone would not notice.
struct FormatRecorder final : Recorder<IAudioFormat> {
    RECORD(get_FormatTag, LONG*)
    RECORD(put_FormatTag, LONG)
    RECORD(get_Channels, LONG*)
    RECORD(put_Channels, LONG)
    RECORD(get_SampleRate, LONG*)
    RECORD(put_SampleRate, LONG)
    RECORD(get_BlockAlign, LONG*)
    RECORD(put_BlockAlign, LONG)
    RECORD(get_AvgBytesPerSec, LONG*)
    RECORD(put_AvgBytesPerSec, LONG)
    RECORD(get_SampleSize, LONG*)
    RECORD(put_SampleSize, LONG)
    RECORD(get_ExtraDataSize, LONG*)
    RECORD(put_ExtraDataSize, LONG)
    RECORD(get_ExtraData, SAFEARRAY**)
    RECORD(put_ExtraData, SAFEARRAY**)
    RECORD(SetFromQuickTimeMenu, VARIANT_BOOL*)
    RECORD(SetFromACMMenu, VARIANT_BOOL*)
    RECORD(SetFromFile, BSTR, VARIANT_BOOL*)
};

// Some names recur from IAudioFileWMA3 but must not be assumed alike: get_Status takes a SHORT*
// here and a LONG* there, and SetFormat sits in slot 12 here and slot 17 there.
struct BroadcastRecorder final : Recorder<IAudioBroadcastServiceWMA3> {
    RECORD(_OnTimer)
    RECORD(Start, LONG, LONG, LONG, LONG)
    RECORD(Stop)
    RECORD(Restart)
    RECORD(SendAudioArray, SAFEARRAY**)
    RECORD(SetFormat, IAudioFormatWMA*)
    RECORD(get_CurrentTime, VARIANT*)
    RECORD(get_HostURL, BSTR*)
    RECORD(get_HostAddress, BSTR*)
    RECORD(get_HostName, BSTR*)
    RECORD(get_HostPort, LONG*)
    RECORD(get_Status, SHORT*)
    RECORD(get_AudioInfo, IAudioInfo**)
    RECORD(get_VariantTypeRangeMode, LONG*)
    RECORD(put_VariantTypeRangeMode, LONG)
    RECORD(SetAdditionalParam, BSTR, VARIANT)
    RECORD(GetAdditionalParam, BSTR, VARIANT*)
};

// The longest interface: 51 members of its own, so the last one, GetAdditionalParam, is in slot
// 57. A member inserted anywhere in the middle would shift every later slot and show up as a run
// of mismatches.
struct TagsRecorder final : Recorder<IAudioFileWMAInformation3> {
    RECORD(GetAudioInformation, BSTR)
    RECORD(SetAudioInformation, BSTR)
    RECORD(get_AudioInfo, IAudioInfo**)
    RECORD(get_Album, BSTR*)
    RECORD(put_Album, BSTR)
    RECORD(get_Artist, BSTR*)
    RECORD(put_Artist, BSTR)
    RECORD(get_Comments, BSTR*)
    RECORD(put_Comments, BSTR)
    RECORD(get_Copyright, BSTR*)
    RECORD(put_Copyright, BSTR)
    RECORD(get_Genre, BSTR*)
    RECORD(put_Genre, BSTR)
    RECORD(get_Title, BSTR*)
    RECORD(put_Title, BSTR)
    RECORD(get_Year, LONG*)
    RECORD(put_Year, LONG)
    RECORD(get_URL, BSTR*)
    RECORD(put_URL, BSTR)
    RECORD(get_Track, LONG*)
    RECORD(put_Track, LONG)
    RECORD(get_EncodedBy, BSTR*)
    RECORD(put_EncodedBy, BSTR)
    RECORD(get_Composer, BSTR*)
    RECORD(put_Composer, BSTR)
    RECORD(get_OriginalArtist, BSTR*)
    RECORD(put_OriginalArtist, BSTR)
    RECORD(InsertMarker, BSTR, LONG)
    RECORD(DeleteMarker)
    RECORD(get_MarkerCount, LONG*)
    RECORD(get_MarkerNum, LONG*)
    RECORD(put_MarkerNum, LONG)
    RECORD(get_MarkerName, BSTR*)
    RECORD(put_MarkerName, BSTR)
    RECORD(get_MarkerTime, LONG*)
    RECORD(put_MarkerTime, LONG)
    RECORD(InsertScript, BSTR, BSTR, LONG)
    RECORD(DeleteScript)
    RECORD(get_ScriptCount, LONG*)
    RECORD(get_ScriptNum, LONG*)
    RECORD(put_ScriptNum, LONG)
    RECORD(get_ScriptType, BSTR*)
    RECORD(put_ScriptType, BSTR)
    RECORD(get_ScriptCommand, BSTR*)
    RECORD(put_ScriptCommand, BSTR)
    RECORD(get_ScriptTime, LONG*)
    RECORD(put_ScriptTime, LONG)
    RECORD(get_VariantTypeRangeMode, LONG*)
    RECORD(put_VariantTypeRangeMode, LONG)
    RECORD(SetAdditionalParam, BSTR, VARIANT)
    RECORD(GetAdditionalParam, BSTR, VARIANT*)
};

#undef RECORD

// Slot 0 upwards, as a C client indexes the vtable.
const std::vector<std::string> kDispatchSlots = {"QueryInterface", "AddRef",        "Release", "GetTypeInfoCount",
                                                 "GetTypeInfo",    "GetIDsOfNames", "Invoke"};

// The name has two uses: reachedSlotsOf picks the recorder by it, and it becomes the suffix of the
// test name. It must therefore be unique and made of letters, digits and underscores.
struct InterfaceCase {
    const char* name;
    std::vector<std::string> ownSlots;  // from slot 7 on
};

// The order of these lists is the contract with compiled clients. A member's index plus 7 is its
// slot, so WriteFile at index 3 must be reached through slot 10. Reordering a list to match a
// changed header would hide the very break this test looks for.
const InterfaceCase kCases[] = {
    {"IAudioFileWMA3",
     {"OpenFile", "CreateFile", "CloseFile", "WriteFile", "ReadFile", "SeekFile", "SeekFileToMs", "SeekFileToSample",
      "get_Status", "get_AudioInfo", "SetFormat", "get_FileShareMode", "put_FileShareMode", "get_FileReadMode",
      "put_FileReadMode", "get_VariantTypeRangeMode", "put_VariantTypeRangeMode", "SetAdditionalParam",
      "GetAdditionalParam"}},
    {"IAudioInfo",
     {"get_SampleRate", "get_Bitrate", "get_Duration", "get_Samples", "get_Channels", "get_SampleSize",
      "get_FormatTag", "get_FormatString", "get_BlockAlign", "get_CompressRate", "get_Size", "get_Position",
      "get_ChannelsMask"}},
    {"IAudioFormatWMA",
     {"get_ProfilesFile", "put_ProfilesFile", "get_ProfileCount", "get_ProfileName", "get_ProfileNum",
      "put_ProfileNum", "get_ProfileData", "GetAudioFormat"}},
    {"IAudioFormat",
     {"get_FormatTag", "put_FormatTag", "get_Channels", "put_Channels", "get_SampleRate", "put_SampleRate",
      "get_BlockAlign", "put_BlockAlign", "get_AvgBytesPerSec", "put_AvgBytesPerSec", "get_SampleSize",
      "put_SampleSize", "get_ExtraDataSize", "put_ExtraDataSize", "get_ExtraData", "put_ExtraData",
      "SetFromQuickTimeMenu", "SetFromACMMenu", "SetFromFile"}},
    {"IAudioBroadcastServiceWMA3",
     {"_OnTimer", "Start", "Stop", "Restart", "SendAudioArray", "SetFormat", "get_CurrentTime", "get_HostURL",
      "get_HostAddress", "get_HostName", "get_HostPort", "get_Status", "get_AudioInfo", "get_VariantTypeRangeMode",
      "put_VariantTypeRangeMode", "SetAdditionalParam", "GetAdditionalParam"}},
    {"IAudioFileWMAInformation3",
     {"GetAudioInformation", "SetAudioInformation", "get_AudioInfo", "get_Album", "put_Album", "get_Artist",
      "put_Artist", "get_Comments", "put_Comments", "get_Copyright", "put_Copyright", "get_Genre", "put_Genre",
      "get_Title", "put_Title", "get_Year", "put_Year", "get_URL", "put_URL", "get_Track", "put_Track",
      "get_EncodedBy", "put_EncodedBy", "get_Composer", "put_Composer", "get_OriginalArtist", "put_OriginalArtist",
      "InsertMarker", "DeleteMarker", "get_MarkerCount", "get_MarkerNum", "put_MarkerNum", "get_MarkerName",
      "put_MarkerName", "get_MarkerTime", "put_MarkerTime", "InsertScript", "DeleteScript", "get_ScriptCount",
      "get_ScriptNum", "put_ScriptNum", "get_ScriptType", "put_ScriptType", "get_ScriptCommand",
      "put_ScriptCommand", "get_ScriptTime", "put_ScriptTime", "get_VariantTypeRangeMode",
      "put_VariantTypeRangeMode", "SetAdditionalParam", "GetAdditionalParam"}},
};

// A raw slot call, the way a C client or a dispatcher reaches a method. The
// recorders ignore their arguments, so only `this` needs to be passed.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
std::string
callSlot(void* object, const std::string* reached, size_t slot) {
    using Slot = HRESULT (*)(void*);
    // The first word of the object is its vtable pointer. This holds for the recorders because
    // each has a single chain of bases starting at the interface.
    void** vtable = *static_cast<void***>(object);
    // The pointer type leaves out the real parameters, and for AddRef and Release the return type
    // differs too. Clang's check of indirect call types would report that, so it is switched off
    // for this function. The result is dropped, since the name is what tells where the call went.
    reinterpret_cast<Slot>(vtable[slot])(object);
    return *reached;
}

// Walks the table from slot 0 and lists the name each slot reached. The count must not exceed the
// table's length, because a read past its end would be called as a function. All calls go to one
// recorder, whose reached string is copied out after each call.
template <class R>
std::vector<std::string> reachedSlots(size_t count) {
    R recorder;
    std::vector<std::string> reached;
    for (size_t slot = 0; slot < count; ++slot) {
        reached.push_back(callSlot(static_cast<void*>(&recorder), &recorder.reached, slot));
    }
    return reached;
}

// The recorder type has to be known at compile time, so the name is mapped to it by hand. The last
// line takes IAudioFileWMAInformation3 and also any unknown name, so a new case needs its own
// branch here or it is compared with the wrong recorder.
std::vector<std::string> reachedSlotsOf(const std::string& name, size_t count) {
    if (name == "IAudioFileWMA3") return reachedSlots<FileRecorder>(count);
    if (name == "IAudioInfo") return reachedSlots<InfoRecorder>(count);
    if (name == "IAudioFormatWMA") return reachedSlots<FormatWmaRecorder>(count);
    if (name == "IAudioFormat") return reachedSlots<FormatRecorder>(count);
    if (name == "IAudioBroadcastServiceWMA3") return reachedSlots<BroadcastRecorder>(count);
    return reachedSlots<TagsRecorder>(count);
}

// Has no state of its own; it only gives the test its InterfaceCase parameter.
class InterfaceSlots : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfaceSlots, EachSlotReachesItsMember) {
    const InterfaceCase& c = GetParam();
    // A copy, because the interface's own names are appended to it. For IAudioFormatWMA that makes
    // 7 + 8 = 15 expected slots.
    std::vector<std::string> expected = kDispatchSlots;
    expected.insert(expected.end(), c.ownSlots.begin(), c.ownSlots.end());
    // Comparing whole lists reports every misplaced member at once: two swapped methods show as
    // two differing elements.
    EXPECT_EQ(reachedSlotsOf(c.name, expected.size()), expected);
}

// The lambda replaces the default numeric suffix with the interface name, so a failing case can be
// recognised and filtered by it.
INSTANTIATE_TEST_SUITE_P(Generated, InterfaceSlots, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An interface is nothing but its vtable pointer, so a pointer to it is the COM
// object pointer itself.
template <class... I>
constexpr bool allAreBareVtables() {
    // A size of one pointer rules out data members and a second vtable pointer. A virtual
    // destructor would keep that size but add entries to the table, so it is excluded separately.
    // The fold requires all four conditions of each interface.
    return ((sizeof(I) == sizeof(void*) && std::is_abstract_v<I> && !std::has_virtual_destructor_v<I> &&
             std::is_base_of_v<IDispatch, I>) &&
            ...);
}
// The event interface is checked here although it has no recorder and no row in kCases.
static_assert(allAreBareVtables<IAudioFileWMA3, IAudioInfo, IAudioFormatWMA, IAudioFormat,
                                _IAudioBroadcastServiceWMA3Events, IAudioBroadcastServiceWMA3,
                                IAudioFileWMAInformation3>());

}  // namespace
