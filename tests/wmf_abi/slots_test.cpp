// Every method of the media runtime's interfaces sits in the vtable slot, with
// the parameter types, that the system runtime's interface of the same
// identifier gives it; the identifiers are the published ones. Component code
// calls these slots by number whichever runtime answers, so a method moved,
// added in the middle or retyped would call the wrong code.
//
// A row names the interface, the method, its slot counted from the start of the
// vtable (IUnknown's three come first) and its parameter types: the row only
// compiles when the member has exactly those parameters, and the test checks the
// slot. Each interface also has its total slot count, so that nothing is added
// at its end either.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef ZEM_SYSTEM_WMSDK
// The Windows build checks the same table against the toolchain's declarations
// of the system runtime, which lack the network sink's two interfaces.
#include <initguid.h>
#include <windows.h>
#include <ole2.h>
#include <wmsdk.h>
#else
#include "wmf/wmsdk.h"
#endif

namespace {

// Pointers to members as GCC and Clang lay them out (also for 32-bit Windows
// targets): a virtual member's pointer holds 1 plus the byte offset of its slot.
template <class Pointer>
size_t SlotOfPointer(Pointer member) {
    // The two words of such a member pointer: the function word, and the adjustment applied to the
    // object pointer before the call. The order of the fields has to be the compiler's, since the
    // bytes are copied straight into them.
    struct Raw {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } raw;
    // Stops the build on a compiler whose member pointers have another size, as MSVC's have for
    // simple classes, before the words below could be misread.
    static_assert(sizeof(member) == sizeof(raw));
    // The language has no cast from a member pointer to an integer or a struct; copying the bytes
    // is the way to look at it.
    std::memcpy(&raw, &member, sizeof(raw));
    // An even first word is the address of an ordinary function, or null. A nonzero adjustment
    // means that the method belongs to a base whose table is not the first one in the object.
    // SIZE_MAX equals no slot in the table of rows, so such a method fails the comparison and is
    // not taken for a slot by accident.
    if ((raw.ptr & 1) == 0 || raw.adjust != 0) return SIZE_MAX;  // not a virtual member of the primary table
    // Removes the mark and divides by the size of a table entry. For the first method after
    // IUnknown's, the word is 25 in a 64-bit build, and 24 / 8 = 3; in a 32-bit build it is 13,
    // and 12 / 4 = 3.
    return (raw.ptr - 1) / sizeof(void*);
}

// Naming the member pointer type through a nested member keeps the compiler from deducing the
// parameters from the argument. The type also fixes the return type HRESULT and the calling
// convention, so a method that differs in either of these does not compile as a row. AddRef and
// Release return ULONG and therefore have no rows; they show only in the totals.
template <class I, class... Params>
struct MemberOf {
    using type = HRESULT (STDMETHODCALLTYPE I::*)(Params...);
};

// The parameter list is given, not deduced: a member with other parameters does not convert.
template <class I, class... Params>
size_t SlotOf(typename MemberOf<I, Params...>::type member) {
    // By now the pointer has been converted to one of I's members. A method inherited from a base
    // converts as well, and with single inheritance its slot stays the same, so a row may name the
    // derived interface for a base's method.
    return SlotOfPointer(member);
}

// The number of slots of I: where a method declared after all of I's would go.
template <class I>
size_t SlotCount() {
    struct After : I {
        // The name must not be that of a method of I. With the same name and no parameters it
        // would override that method and take its slot, and the count would come out too small.
        virtual void after() = 0;
    };
    return SlotOfPointer(&After::after);
}

// One row of the table: the slot the published interface gives a method, beside the slot this
// build gave it. The parameter types leave no trace here, since they were settled when the row
// compiled.
struct Slot {
    const char* method;
    size_t expected;
    // Holds SIZE_MAX when the method turned out not to be a virtual one of the first table.
    size_t actual;
};

// Everything the test compares for one interface. It is filled at run time from values the
// compiler determined, so a wrong slot shows as a failed expectation, while a wrong parameter type
// shows as a build error.
struct Layout {
    const char* name;
    // A reference, so it has to name a constant that outlives the table, as the IID_ constants do.
    // It leaves Layout copyable but not assignable, which is enough for filling a vector from a
    // braced list.
    const IID& iid;
    // In the form that StringFromGUID2 writes, braces and capital letters included, because the
    // test compares the two as text.
    const char* publishedIid;
    size_t expectedCount;
    size_t actualCount;
    // May leave out inherited methods that the base interface's own layout covers; the total count
    // still includes them.
    std::vector<Slot> slots;
};

// N is the expected slot, and the trailing arguments are the parameter types. The comma before
// them appears only when there are some: Close of IWMSyncReader becomes SlotOf<IWMSyncReader>, and
// Open becomes SlotOf<IWMSyncReader, LPCWSTR>. Without __VA_OPT__ a method that takes nothing
// would leave a stray comma in the template arguments.
#define ZEM_SLOT(I, M, N, ...) Slot{#M, N, SlotOf<I __VA_OPT__(, ) __VA_ARGS__>(&I::M)}
#define ZEM_LAYOUT(I, IIDTEXT, COUNT, ...) \
    Layout{#I, IID_##I, IIDTEXT, COUNT, SlotCount<I>(), {__VA_ARGS__}}

// Builds the table afresh on each call. For an interface derived from another one in the list, the
// rows usually begin with the last inherited method and go on with its own. IWMMutualExclusion,
// for example, starts with RemoveStream at 5, the last slot of IWMStreamList, and continues at 6.
// That first row shows that the base part has the right length, and the count shows that nothing
// follows the last row. When adding an interface, take slots, types and count from the published
// declaration and not from the header under test, or the comparison proves nothing.
std::vector<Layout> Layouts() {
    return {
        ZEM_LAYOUT(IUnknown, "{00000000-0000-0000-C000-000000000046}", 3,
                   ZEM_SLOT(IUnknown, QueryInterface, 0, REFIID, void**)),
        ZEM_LAYOUT(INSSBuffer, "{E1CD3524-03D7-11D2-9EED-006097D2D7CF}", 8,
                   ZEM_SLOT(INSSBuffer, GetLength, 3, DWORD*),
                   ZEM_SLOT(INSSBuffer, SetLength, 4, DWORD),
                   ZEM_SLOT(INSSBuffer, GetMaxLength, 5, DWORD*),
                   ZEM_SLOT(INSSBuffer, GetBuffer, 6, BYTE**),
                   ZEM_SLOT(INSSBuffer, GetBufferAndLength, 7, BYTE**, DWORD*)),
        ZEM_LAYOUT(IWMMediaProps, "{96406BCE-2B2B-11D3-B36B-00C04F6108FF}", 6,
                   ZEM_SLOT(IWMMediaProps, GetType, 3, GUID*),
                   ZEM_SLOT(IWMMediaProps, GetMediaType, 4, WM_MEDIA_TYPE*, DWORD*),
                   ZEM_SLOT(IWMMediaProps, SetMediaType, 5, WM_MEDIA_TYPE*)),
        ZEM_LAYOUT(IWMOutputMediaProps, "{96406BD7-2B2B-11D3-B36B-00C04F6108FF}", 8,
                   ZEM_SLOT(IWMOutputMediaProps, SetMediaType, 5, WM_MEDIA_TYPE*),
                   ZEM_SLOT(IWMOutputMediaProps, GetStreamGroupName, 6, WCHAR*, WORD*),
                   ZEM_SLOT(IWMOutputMediaProps, GetConnectionName, 7, WCHAR*, WORD*)),
        ZEM_LAYOUT(IWMInputMediaProps, "{96406BD5-2B2B-11D3-B36B-00C04F6108FF}", 8,
                   ZEM_SLOT(IWMInputMediaProps, SetMediaType, 5, WM_MEDIA_TYPE*),
                   ZEM_SLOT(IWMInputMediaProps, GetConnectionName, 6, WCHAR*, WORD*),
                   ZEM_SLOT(IWMInputMediaProps, GetGroupName, 7, WCHAR*, WORD*)),
        ZEM_LAYOUT(IWMStreamConfig, "{96406BDC-2B2B-11D3-B36B-00C04F6108FF}", 14,
                   ZEM_SLOT(IWMStreamConfig, GetStreamType, 3, GUID*),
                   ZEM_SLOT(IWMStreamConfig, GetStreamNumber, 4, WORD*),
                   ZEM_SLOT(IWMStreamConfig, SetStreamNumber, 5, WORD),
                   ZEM_SLOT(IWMStreamConfig, GetStreamName, 6, WCHAR*, WORD*),
                   ZEM_SLOT(IWMStreamConfig, SetStreamName, 7, LPCWSTR),
                   ZEM_SLOT(IWMStreamConfig, GetConnectionName, 8, WCHAR*, WORD*),
                   ZEM_SLOT(IWMStreamConfig, SetConnectionName, 9, LPCWSTR),
                   ZEM_SLOT(IWMStreamConfig, GetBitrate, 10, DWORD*),
                   ZEM_SLOT(IWMStreamConfig, SetBitrate, 11, DWORD),
                   ZEM_SLOT(IWMStreamConfig, GetBufferWindow, 12, DWORD*),
                   ZEM_SLOT(IWMStreamConfig, SetBufferWindow, 13, DWORD)),
        ZEM_LAYOUT(IWMStreamList, "{96406BDD-2B2B-11D3-B36B-00C04F6108FF}", 6,
                   ZEM_SLOT(IWMStreamList, GetStreams, 3, WORD*, WORD*),
                   ZEM_SLOT(IWMStreamList, AddStream, 4, WORD),
                   ZEM_SLOT(IWMStreamList, RemoveStream, 5, WORD)),
        ZEM_LAYOUT(IWMMutualExclusion, "{96406BDE-2B2B-11D3-B36B-00C04F6108FF}", 8,
                   ZEM_SLOT(IWMMutualExclusion, RemoveStream, 5, WORD),
                   ZEM_SLOT(IWMMutualExclusion, GetType, 6, GUID*),
                   ZEM_SLOT(IWMMutualExclusion, SetType, 7, REFGUID)),
        ZEM_LAYOUT(IWMProfile, "{96406BDB-2B2B-11D3-B36B-00C04F6108FF}", 21,
                   ZEM_SLOT(IWMProfile, GetVersion, 3, WMT_VERSION*),
                   ZEM_SLOT(IWMProfile, GetName, 4, WCHAR*, DWORD*),
                   ZEM_SLOT(IWMProfile, SetName, 5, LPCWSTR),
                   ZEM_SLOT(IWMProfile, GetDescription, 6, WCHAR*, DWORD*),
                   ZEM_SLOT(IWMProfile, SetDescription, 7, LPCWSTR),
                   ZEM_SLOT(IWMProfile, GetStreamCount, 8, DWORD*),
                   ZEM_SLOT(IWMProfile, GetStream, 9, DWORD, IWMStreamConfig**),
                   ZEM_SLOT(IWMProfile, GetStreamByNumber, 10, WORD, IWMStreamConfig**),
                   ZEM_SLOT(IWMProfile, RemoveStream, 11, IWMStreamConfig*),
                   ZEM_SLOT(IWMProfile, RemoveStreamByNumber, 12, WORD),
                   ZEM_SLOT(IWMProfile, AddStream, 13, IWMStreamConfig*),
                   ZEM_SLOT(IWMProfile, ReconfigStream, 14, IWMStreamConfig*),
                   ZEM_SLOT(IWMProfile, CreateNewStream, 15, REFGUID, IWMStreamConfig**),
                   ZEM_SLOT(IWMProfile, GetMutualExclusionCount, 16, DWORD*),
                   ZEM_SLOT(IWMProfile, GetMutualExclusion, 17, DWORD, IWMMutualExclusion**),
                   ZEM_SLOT(IWMProfile, RemoveMutualExclusion, 18, IWMMutualExclusion*),
                   ZEM_SLOT(IWMProfile, AddMutualExclusion, 19, IWMMutualExclusion*),
                   ZEM_SLOT(IWMProfile, CreateNewMutualExclusion, 20, IWMMutualExclusion**)),
        ZEM_LAYOUT(IWMProfileManager, "{D16679F2-6CA0-472D-8D31-2F5D55AEE155}", 9,
                   ZEM_SLOT(IWMProfileManager, CreateEmptyProfile, 3, WMT_VERSION, IWMProfile**),
                   ZEM_SLOT(IWMProfileManager, LoadProfileByID, 4, REFGUID, IWMProfile**),
                   ZEM_SLOT(IWMProfileManager, LoadProfileByData, 5, LPCWSTR, IWMProfile**),
                   ZEM_SLOT(IWMProfileManager, SaveProfile, 6, IWMProfile*, WCHAR*, DWORD*),
                   ZEM_SLOT(IWMProfileManager, GetSystemProfileCount, 7, DWORD*),
                   ZEM_SLOT(IWMProfileManager, LoadSystemProfile, 8, DWORD, IWMProfile**)),
        ZEM_LAYOUT(IWMHeaderInfo, "{96406BDA-2B2B-11D3-B36B-00C04F6108FF}", 15,
                   ZEM_SLOT(IWMHeaderInfo, GetAttributeCount, 3, WORD, WORD*),
                   ZEM_SLOT(IWMHeaderInfo, GetAttributeByIndex, 4, WORD, WORD*, WCHAR*, WORD*, WMT_ATTR_DATATYPE*,
                            BYTE*, WORD*),
                   ZEM_SLOT(IWMHeaderInfo, GetAttributeByName, 5, WORD*, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*),
                   ZEM_SLOT(IWMHeaderInfo, SetAttribute, 6, WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD),
                   ZEM_SLOT(IWMHeaderInfo, GetMarkerCount, 7, WORD*),
                   ZEM_SLOT(IWMHeaderInfo, GetMarker, 8, WORD, WCHAR*, WORD*, QWORD*),
                   ZEM_SLOT(IWMHeaderInfo, AddMarker, 9, LPCWSTR, QWORD),
                   ZEM_SLOT(IWMHeaderInfo, RemoveMarker, 10, WORD),
                   ZEM_SLOT(IWMHeaderInfo, GetScriptCount, 11, WORD*),
                   ZEM_SLOT(IWMHeaderInfo, GetScript, 12, WORD, WCHAR*, WORD*, WCHAR*, WORD*, QWORD*),
                   ZEM_SLOT(IWMHeaderInfo, AddScript, 13, LPCWSTR, LPCWSTR, QWORD),
                   ZEM_SLOT(IWMHeaderInfo, RemoveScript, 14, WORD)),
        ZEM_LAYOUT(IWMHeaderInfo2, "{15CF9781-454E-482E-B393-85FAE487A810}", 17,
                   ZEM_SLOT(IWMHeaderInfo2, RemoveScript, 14, WORD),
                   ZEM_SLOT(IWMHeaderInfo2, GetCodecInfoCount, 15, DWORD*),
                   ZEM_SLOT(IWMHeaderInfo2, GetCodecInfo, 16, DWORD, WORD*, WCHAR*, WORD*, WCHAR*,
                            WMT_CODEC_INFO_TYPE*, WORD*, BYTE*)),
        ZEM_LAYOUT(IWMHeaderInfo3, "{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}", 24,
                   ZEM_SLOT(IWMHeaderInfo3, GetCodecInfo, 16, DWORD, WORD*, WCHAR*, WORD*, WCHAR*,
                            WMT_CODEC_INFO_TYPE*, WORD*, BYTE*),
                   ZEM_SLOT(IWMHeaderInfo3, GetAttributeCountEx, 17, WORD, WORD*),
                   ZEM_SLOT(IWMHeaderInfo3, GetAttributeIndices, 18, WORD, LPCWSTR, WORD*, WORD*, WORD*),
                   ZEM_SLOT(IWMHeaderInfo3, GetAttributeByIndexEx, 19, WORD, WORD, LPWSTR, WORD*,
                            WMT_ATTR_DATATYPE*, WORD*, BYTE*, DWORD*),
                   ZEM_SLOT(IWMHeaderInfo3, ModifyAttribute, 20, WORD, WORD, WMT_ATTR_DATATYPE, WORD, const BYTE*,
                            DWORD),
                   ZEM_SLOT(IWMHeaderInfo3, AddAttribute, 21, WORD, LPCWSTR, WORD*, WMT_ATTR_DATATYPE, WORD,
                            const BYTE*, DWORD),
                   ZEM_SLOT(IWMHeaderInfo3, DeleteAttribute, 22, WORD, WORD),
                   ZEM_SLOT(IWMHeaderInfo3, AddCodecInfo, 23, LPCWSTR, LPCWSTR, WMT_CODEC_INFO_TYPE, WORD, BYTE*)),
        ZEM_LAYOUT(IWMMetadataEditor, "{96406BD9-2B2B-11D3-B36B-00C04F6108FF}", 6,
                   ZEM_SLOT(IWMMetadataEditor, Open, 3, LPCWSTR),
                   ZEM_SLOT(IWMMetadataEditor, Close, 4),
                   ZEM_SLOT(IWMMetadataEditor, Flush, 5)),
        ZEM_LAYOUT(IWMSyncReader, "{9397F121-7705-4DC9-B049-98B698188414}", 24,
                   ZEM_SLOT(IWMSyncReader, Open, 3, LPCWSTR),
                   ZEM_SLOT(IWMSyncReader, Close, 4),
                   ZEM_SLOT(IWMSyncReader, SetRange, 5, QWORD, LONGLONG),
                   ZEM_SLOT(IWMSyncReader, SetRangeByFrame, 6, WORD, QWORD, LONGLONG),
                   ZEM_SLOT(IWMSyncReader, GetNextSample, 7, WORD, INSSBuffer**, QWORD*, QWORD*, DWORD*, DWORD*,
                            WORD*),
                   ZEM_SLOT(IWMSyncReader, SetStreamsSelected, 8, WORD, WORD*, WMT_STREAM_SELECTION*),
                   ZEM_SLOT(IWMSyncReader, GetStreamSelected, 9, WORD, WMT_STREAM_SELECTION*),
                   ZEM_SLOT(IWMSyncReader, SetReadStreamSamples, 10, WORD, BOOL),
                   ZEM_SLOT(IWMSyncReader, GetReadStreamSamples, 11, WORD, BOOL*),
                   ZEM_SLOT(IWMSyncReader, GetOutputSetting, 12, DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*),
                   ZEM_SLOT(IWMSyncReader, SetOutputSetting, 13, DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*,
                            WORD),
                   ZEM_SLOT(IWMSyncReader, GetOutputCount, 14, DWORD*),
                   ZEM_SLOT(IWMSyncReader, GetOutputProps, 15, DWORD, IWMOutputMediaProps**),
                   ZEM_SLOT(IWMSyncReader, SetOutputProps, 16, DWORD, IWMOutputMediaProps*),
                   ZEM_SLOT(IWMSyncReader, GetOutputFormatCount, 17, DWORD, DWORD*),
                   ZEM_SLOT(IWMSyncReader, GetOutputFormat, 18, DWORD, DWORD, IWMOutputMediaProps**),
                   ZEM_SLOT(IWMSyncReader, GetOutputNumberForStream, 19, WORD, DWORD*),
                   ZEM_SLOT(IWMSyncReader, GetStreamNumberForOutput, 20, DWORD, WORD*),
                   ZEM_SLOT(IWMSyncReader, GetMaxOutputSampleSize, 21, DWORD, DWORD*),
                   ZEM_SLOT(IWMSyncReader, GetMaxStreamSampleSize, 22, WORD, DWORD*),
                   ZEM_SLOT(IWMSyncReader, OpenStream, 23, IStream*)),
        ZEM_LAYOUT(IWMWriterSink, "{96406BE4-2B2B-11D3-B36B-00C04F6108FF}", 8,
                   ZEM_SLOT(IWMWriterSink, OnHeader, 3, INSSBuffer*),
                   ZEM_SLOT(IWMWriterSink, IsRealTime, 4, BOOL*),
                   ZEM_SLOT(IWMWriterSink, AllocateDataUnit, 5, DWORD, INSSBuffer**),
                   ZEM_SLOT(IWMWriterSink, OnDataUnit, 6, INSSBuffer*),
                   ZEM_SLOT(IWMWriterSink, OnEndWriting, 7)),
#ifndef ZEM_SYSTEM_WMSDK
        ZEM_LAYOUT(IWMWriterNetworkSink, "{96406BE7-2B2B-11D3-B36B-00C04F6108FF}", 16,
                   ZEM_SLOT(IWMWriterNetworkSink, OnEndWriting, 7),
                   ZEM_SLOT(IWMWriterNetworkSink, SetMaximumClients, 8, DWORD),
                   ZEM_SLOT(IWMWriterNetworkSink, GetMaximumClients, 9, DWORD*),
                   ZEM_SLOT(IWMWriterNetworkSink, SetNetworkProtocol, 10, WMT_NET_PROTOCOL),
                   ZEM_SLOT(IWMWriterNetworkSink, GetNetworkProtocol, 11, WMT_NET_PROTOCOL*),
                   ZEM_SLOT(IWMWriterNetworkSink, GetHostURL, 12, WCHAR*, DWORD*),
                   ZEM_SLOT(IWMWriterNetworkSink, Open, 13, DWORD*),
                   ZEM_SLOT(IWMWriterNetworkSink, Disconnect, 14),
                   ZEM_SLOT(IWMWriterNetworkSink, Close, 15)),
        ZEM_LAYOUT(IWMClientConnections, "{73C66010-A299-41DF-B1F0-CCF03B09C1C6}", 5,
                   ZEM_SLOT(IWMClientConnections, GetClientCount, 3, DWORD*),
                   ZEM_SLOT(IWMClientConnections, GetClientProperties, 4, DWORD, WM_CLIENT_PROPERTIES*)),
#endif
        ZEM_LAYOUT(IWMWriter, "{96406BD4-2B2B-11D3-B36B-00C04F6108FF}", 16,
                   ZEM_SLOT(IWMWriter, SetProfileByID, 3, REFGUID),
                   ZEM_SLOT(IWMWriter, SetProfile, 4, IWMProfile*),
                   ZEM_SLOT(IWMWriter, SetOutputFilename, 5, LPCWSTR),
                   ZEM_SLOT(IWMWriter, GetInputCount, 6, DWORD*),
                   ZEM_SLOT(IWMWriter, GetInputProps, 7, DWORD, IWMInputMediaProps**),
                   ZEM_SLOT(IWMWriter, SetInputProps, 8, DWORD, IWMInputMediaProps*),
                   ZEM_SLOT(IWMWriter, GetInputFormatCount, 9, DWORD, DWORD*),
                   ZEM_SLOT(IWMWriter, GetInputFormat, 10, DWORD, DWORD, IWMInputMediaProps**),
                   ZEM_SLOT(IWMWriter, BeginWriting, 11),
                   ZEM_SLOT(IWMWriter, EndWriting, 12),
                   ZEM_SLOT(IWMWriter, AllocateSample, 13, DWORD, INSSBuffer**),
                   ZEM_SLOT(IWMWriter, WriteSample, 14, DWORD, QWORD, DWORD, INSSBuffer*),
                   ZEM_SLOT(IWMWriter, Flush, 15)),
        ZEM_LAYOUT(IWMWriterAdvanced, "{96406BE3-2B2B-11D3-B36B-00C04F6108FF}", 14,
                   ZEM_SLOT(IWMWriterAdvanced, GetSinkCount, 3, DWORD*),
                   ZEM_SLOT(IWMWriterAdvanced, GetSink, 4, DWORD, IWMWriterSink**),
                   ZEM_SLOT(IWMWriterAdvanced, AddSink, 5, IWMWriterSink*),
                   ZEM_SLOT(IWMWriterAdvanced, RemoveSink, 6, IWMWriterSink*),
                   ZEM_SLOT(IWMWriterAdvanced, WriteStreamSample, 7, WORD, QWORD, DWORD, QWORD, DWORD, INSSBuffer*),
                   ZEM_SLOT(IWMWriterAdvanced, SetLiveSource, 8, BOOL),
                   ZEM_SLOT(IWMWriterAdvanced, IsRealTime, 9, BOOL*),
                   ZEM_SLOT(IWMWriterAdvanced, GetWriterTime, 10, QWORD*),
                   ZEM_SLOT(IWMWriterAdvanced, GetStatistics, 11, WORD, WM_WRITER_STATISTICS*),
                   ZEM_SLOT(IWMWriterAdvanced, SetSyncTolerance, 12, DWORD),
                   ZEM_SLOT(IWMWriterAdvanced, GetSyncTolerance, 13, DWORD*)),
    };
}

// Writes an identifier in the registry form used by the published texts in the table, so that a
// mismatch is printed readably.
std::string Text(const IID& iid) {
    // The text has 38 characters, the braces and hyphens among them, and needs one more place for
    // the null, so 40 are enough.
    OLECHAR wide[40] = {};
    // The result counts the terminating null, giving 39 for a complete text, and is 0 when the
    // buffer is too small.
    const int n = StringFromGUID2(iid, wide, 40);
    // Drops the null, which would otherwise become part of the string and make it differ from the
    // published text. Each character is narrowed by itself, which loses nothing because only
    // hexadecimal digits, hyphens and braces occur. A result of 0 gives an empty string, which
    // then fails the comparison.
    return std::string(wide, wide + (n > 0 ? n - 1 : 0));
}

// Walks the whole table with EXPECT checks, which let the test go on after a failure, so one run
// lists every interface and method that is out of place. The parameter types need no check here.
TEST(RuntimeInterfaces, KeepThePublishedSlotsAndIdentifiers) {
    // The vector returned by Layouts is a temporary that the loop keeps alive until it ends, so
    // the references to its elements stay valid.
    for (const Layout& layout : Layouts()) {
        // Adds the interface's name to any failure in this pass. The checks stand on the same
        // source lines for all interfaces and could not be told apart without it.
        SCOPED_TRACE(layout.name);
        EXPECT_EQ(Text(layout.iid), layout.publishedIid);
        // Catches a method added behind the last row, which would leave each listed slot as it
        // was.
        EXPECT_EQ(layout.actualCount, layout.expectedCount);
        // The method's name is added because the numbers alone do not tell which row failed. A
        // method inserted in the middle moves all those after it, so of several failures in one
        // interface the one with the lowest slot is nearest to the cause.
        for (const Slot& slot : layout.slots) EXPECT_EQ(slot.actual, slot.expected) << slot.method;
    }
}

}  // namespace
