// The media runtime's interfaces as the component calls them: the synchronous reader, the writer and
// its sinks, profiles and stream configurations, media properties, header information, the metadata
// editor and sample buffers. The runtime module (wmvcore) implements them; the component reaches the
// runtime only through these declarations and the factory functions loaded by name.
//
// Each interface keeps the identifier, method order and parameter types of the system runtime's
// interface of the same name, so that the component calls the same slots whichever runtime it is
// built against; tests/wmf_abi pins every slot. What this runtime offers beyond them lives in
// interfaces of its own (IZemWriterSinks, IZemPacketSink).
#pragma once

#include "ole/ole.h"

// Identifiers the system's declarations lack.
ZEM_DEFINE_IID(IID_IWMWriterNetworkSink, 0x96406BE7, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMClientConnections, 0x73C66010, 0xA299, 0x41DF, 0xB1, 0xF0, 0xCC, 0xF0, 0x3B, 0x09, 0xC1, 0xC6);
ZEM_DEFINE_IID(IID_IWMWriterFileSink, 0x96406BE5, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

#ifdef ZEM_SYSTEM_WMSDK
// The component's Windows build: the system's declarations (the toolchain's wmsdk.h, its
// identifiers defined here), so that the component calls every method in the slot the system
// gives it; what follows the #endif is only what those declarations lack. The runtime module
// compiles against the declarations below instead; tests/wmf_abi pins both to one table.
#include <mmreg.h>
#include <nserror.h>
#include <initguid.h>
#include <wmsdk.h>

#include "atl/interface_id.h"
#else
using QWORD = uint64_t;
using WCHAR = OLECHAR;
using LPCWSTR = const OLECHAR*;
using LPWSTR = OLECHAR*;

// ---------------------------------------------------------------- wave formats

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_WMAVOICE9 = 0x000A;
constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;
constexpr WORD WAVE_FORMAT_WMAUDIO3 = 0x0162;
constexpr WORD WAVE_FORMAT_WMAUDIO_LOSSLESS = 0x0163;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// ---------------------------------------------------------------- media types

struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;  // points into the same block, just after the structure, when handed out by GetMediaType
};

ZEM_DEFINE_IID(WMMEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(WMMEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(KSDATAFORMAT_SUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// ---------------------------------------------------------------- codes and enumerations

constexpr HRESULT NS_E_NO_MORE_SAMPLES = ZEM_HR(0xC00D0BCF);
constexpr HRESULT NS_E_INVALID_REQUEST = ZEM_HR(0xC00D002B);
constexpr HRESULT NS_E_FILE_NOT_FOUND = ZEM_HR(0xC00D001A);
constexpr HRESULT NS_E_FILE_OPEN_FAILED = ZEM_HR(0xC00D001D);
constexpr HRESULT NS_E_INVALID_DATA = ZEM_HR(0xC00D002F);
constexpr HRESULT NS_E_FILE_WRITE = ZEM_HR(0xC00D0016);
constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = ZEM_HR(0xC00D0BB8);
constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = ZEM_HR(0xC00D0B69);
constexpr HRESULT NS_E_INCOMPATIBLE_FORMAT = ZEM_HR(0xC00D0B7C);
constexpr HRESULT NS_E_NOT_CONFIGURED = ZEM_HR(0xC00D0030);

enum WMT_ATTR_DATATYPE : int32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

enum WMT_STREAM_SELECTION : int32_t {
    WMT_OFF = 0,
    WMT_CLEANPOINT_ONLY = 1,
    WMT_ON = 2,
};

enum WMT_VERSION : int32_t {
    WMT_VER_4_0 = 0x00040000,
    WMT_VER_7_0 = 0x00070000,
    WMT_VER_8_0 = 0x00080000,
    WMT_VER_9_0 = 0x00090000,
};

enum WMT_CODEC_INFO_TYPE : int32_t {
    WMT_CODECINFO_AUDIO = 0,
    WMT_CODECINFO_VIDEO = 1,
    WMT_CODECINFO_UNKNOWN = -1,
};

struct WM_WRITER_STATISTICS {
    QWORD qwSampleCount;
    QWORD qwByteCount;
    QWORD qwDroppedSampleCount;
    QWORD qwDroppedByteCount;
    DWORD dwCurrentBitrate;
    DWORD dwAverageBitrate;
    DWORD dwExpectedBitrate;
    DWORD dwCurrentSampleRate;
    DWORD dwAverageSampleRate;
    DWORD dwExpectedSampleRate;
};

constexpr DWORD WMT_RIGHT_PLAYBACK = 0x00000001;
constexpr DWORD WM_SF_CLEANPOINT = 0x1;
constexpr DWORD WM_SF_DISCONTINUITY = 0x2;
constexpr DWORD WM_SF_DATALOSS = 0x4;

// ---------------------------------------------------------------- interfaces

ZEM_DEFINE_IID(IID_INSSBuffer, 0xE1CD3524, 0x03D7, 0x11D2, 0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF);
ZEM_DEFINE_IID(IID_IWMMediaProps, 0x96406BCE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMOutputMediaProps, 0x96406BD7, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMInputMediaProps, 0x96406BD5, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMStreamConfig, 0x96406BDC, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMStreamList, 0x96406BDD, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMMutualExclusion, 0x96406BDE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMProfile, 0x96406BDB, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMProfileManager, 0xD16679F2, 0x6CA0, 0x472D, 0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55);
ZEM_DEFINE_IID(IID_IWMHeaderInfo, 0x96406BDA, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMHeaderInfo2, 0x15CF9781, 0x454E, 0x482E, 0xB3, 0x93, 0x85, 0xFA, 0xE4, 0x87, 0xA8, 0x10);
ZEM_DEFINE_IID(IID_IWMHeaderInfo3, 0x15CC68E3, 0x27CC, 0x4ECD, 0xB2, 0x22, 0x3F, 0x5D, 0x02, 0xD8, 0x0B, 0xD5);
ZEM_DEFINE_IID(IID_IWMMetadataEditor, 0x96406BD9, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMSyncReader, 0x9397F121, 0x7705, 0x4DC9, 0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14);
ZEM_DEFINE_IID(IID_IWMWriter, 0x96406BD4, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMWriterAdvanced, 0x96406BE3, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
ZEM_DEFINE_IID(IID_IWMWriterSink, 0x96406BE4, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct INSSBuffer : IUnknown {
    static constexpr const IID& iid = IID_INSSBuffer;
    virtual HRESULT STDMETHODCALLTYPE GetLength(DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLength(DWORD length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;
};

struct IWMMediaProps : IUnknown {
    static constexpr const IID& iid = IID_IWMMediaProps;
    virtual HRESULT STDMETHODCALLTYPE GetType(GUID* type) = 0;
    // Size query with type == nullptr; the block holds WM_MEDIA_TYPE followed by the format bytes.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* type) = 0;
};

struct IWMOutputMediaProps : IWMMediaProps {
    static constexpr const IID& iid = IID_IWMOutputMediaProps;
    virtual HRESULT STDMETHODCALLTYPE GetStreamGroupName(WCHAR* name, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) = 0;
};

struct IWMInputMediaProps : IWMMediaProps {
    static constexpr const IID& iid = IID_IWMInputMediaProps;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGroupName(WCHAR* name, WORD* length) = 0;
};

// A stream configuration also answers IWMMediaProps for its media type.
struct IWMStreamConfig : IUnknown {
    static constexpr const IID& iid = IID_IWMStreamConfig;
    virtual HRESULT STDMETHODCALLTYPE GetStreamType(GUID* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* number) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD number) = 0;
    // Length in characters including the terminating NUL; size query with name == nullptr.
    virtual HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR* name, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamName(const WCHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConnectionName(const WCHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBitrate(DWORD* bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(DWORD bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD* milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD milliseconds) = 0;
};

struct IWMStreamList : IUnknown {
    static constexpr const IID& iid = IID_IWMStreamList;
    // Size query with streamNumbers == nullptr; count in and out.
    virtual HRESULT STDMETHODCALLTYPE GetStreams(WORD* streamNumbers, WORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStream(WORD streamNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStream(WORD streamNumber) = 0;
};

// Streams of which a player plays one. The profile of an opened file lists the
// file's; profiles made from text have none, and the slots that add one refuse.
struct IWMMutualExclusion : IWMStreamList {
    static constexpr const IID& iid = IID_IWMMutualExclusion;
    virtual HRESULT STDMETHODCALLTYPE GetType(GUID* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetType(REFGUID type) = 0;
};

struct IWMProfile : IUnknown {
    static constexpr const IID& iid = IID_IWMProfile;
    virtual HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetName(WCHAR* name, DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetName(const WCHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(WCHAR* description, DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStream(DWORD index, IWMStreamConfig** config) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD number, IWMStreamConfig** config) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStream(IWMStreamConfig* config) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD number) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig* config) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReconfigStream(IWMStreamConfig* config) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID streamType, IWMStreamConfig** config) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMutualExclusionCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMutualExclusion(DWORD index, IWMMutualExclusion** exclusion) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveMutualExclusion(IWMMutualExclusion* exclusion) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddMutualExclusion(IWMMutualExclusion* exclusion) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNewMutualExclusion(IWMMutualExclusion** exclusion) = 0;
};

struct IWMProfileManager : IUnknown {
    static constexpr const IID& iid = IID_IWMProfileManager;
    virtual HRESULT STDMETHODCALLTYPE CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) = 0;
    // Profiles by identifier and by index are the system's stock profiles, of which this runtime has none.
    virtual HRESULT STDMETHODCALLTYPE LoadProfileByID(REFGUID profileId, IWMProfile** profile) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadProfileByData(const WCHAR* profileText, IWMProfile** profile) = 0;
    // Size query with text == nullptr; length in characters including the NUL.
    virtual HRESULT STDMETHODCALLTYPE SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSystemProfileCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadSystemProfile(DWORD index, IWMProfile** profile) = 0;
};

struct IWMHeaderInfo : IUnknown {
    static constexpr const IID& iid = IID_IWMHeaderInfo;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCount(WORD streamNumber, WORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeByIndex(WORD index, WORD* streamNumber, WCHAR* name,
                                                          WORD* nameLength, WMT_ATTR_DATATYPE* type, BYTE* value,
                                                          WORD* valueLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeByName(WORD* streamNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type,
                                                         BYTE* value, WORD* valueLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAttribute(WORD streamNumber, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                                   const BYTE* value, WORD valueLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarkerCount(WORD* count) = 0;
    // Times in 100 ns, without the preroll.
    virtual HRESULT STDMETHODCALLTYPE GetMarker(WORD index, WCHAR* name, WORD* nameLength, QWORD* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR name, QWORD time) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveMarker(WORD index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScriptCount(WORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScript(WORD index, WCHAR* type, WORD* typeLength, WCHAR* command,
                                                WORD* commandLength, QWORD* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddScript(LPCWSTR type, LPCWSTR command, QWORD time) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScript(WORD index) = 0;
};

struct IWMHeaderInfo2 : IWMHeaderInfo {
    static constexpr const IID& iid = IID_IWMHeaderInfo2;
    virtual HRESULT STDMETHODCALLTYPE GetCodecInfoCount(DWORD* count) = 0;
    // Lengths in characters including the NUL, the info in bytes; size query with null buffers.
    virtual HRESULT STDMETHODCALLTYPE GetCodecInfo(DWORD index, WORD* nameLength, WCHAR* name,
                                                   WORD* descriptionLength, WCHAR* description,
                                                   WMT_CODEC_INFO_TYPE* codecType, WORD* infoLength,
                                                   BYTE* info) = 0;
};

struct IWMHeaderInfo3 : IWMHeaderInfo2 {
    static constexpr const IID& iid = IID_IWMHeaderInfo3;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCountEx(WORD streamNumber, WORD* count) = 0;
    // name == nullptr: every attribute of the stream; langIndex == nullptr: any language.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeIndices(WORD streamNumber, LPCWSTR name, WORD* langIndex,
                                                          WORD* indices, WORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeByIndexEx(WORD streamNumber, WORD index, LPWSTR name,
                                                            WORD* nameLength, WMT_ATTR_DATATYPE* type,
                                                            WORD* langIndex, BYTE* value, DWORD* valueLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE ModifyAttribute(WORD streamNumber, WORD index, WMT_ATTR_DATATYPE type,
                                                      WORD langIndex, const BYTE* value, DWORD valueLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddAttribute(WORD streamNumber, LPCWSTR name, WORD* index,
                                                   WMT_ATTR_DATATYPE type, WORD langIndex, const BYTE* value,
                                                   DWORD valueLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAttribute(WORD streamNumber, WORD index) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddCodecInfo(LPCWSTR name, LPCWSTR description, WMT_CODEC_INFO_TYPE codecType,
                                                   WORD infoLength, BYTE* info) = 0;
};

// Answers IWMHeaderInfo, IWMHeaderInfo2 and IWMHeaderInfo3 for the opened file.
struct IWMMetadataEditor : IUnknown {
    static constexpr const IID& iid = IID_IWMMetadataEditor;
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
};

// Answers IWMHeaderInfo(2,3) and IWMProfile for the opened file.
struct IWMSyncReader : IUnknown {
    static constexpr const IID& iid = IID_IWMSyncReader;
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRange(QWORD startTime, LONGLONG duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRangeByFrame(WORD streamNumber, QWORD frameNumber, LONGLONG framesToRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                                                    QWORD* duration, DWORD* flags, DWORD* outputNumber,
                                                    WORD* streamNumberOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamsSelected(WORD count, WORD* streamNumbers,
                                                         WMT_STREAM_SELECTION* selections) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamSelected(WORD streamNumber, WMT_STREAM_SELECTION* selection) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetReadStreamSamples(WORD streamNumber, BOOL compressed) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReadStreamSamples(WORD streamNumber, BOOL* compressed) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type,
                                                       BYTE* value, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                                       const BYTE* value, WORD length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputProps(DWORD outputNumber, IWMOutputMediaProps** props) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputProps(DWORD outputNumber, IWMOutputMediaProps* props) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormatCount(DWORD outputNumber, DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormat(DWORD outputNumber, DWORD formatNumber,
                                                      IWMOutputMediaProps** props) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputNumberForStream(WORD streamNumber, DWORD* outputNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamNumberForOutput(DWORD outputNumber, WORD* streamNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxOutputSampleSize(DWORD outputNumber, DWORD* maximum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxStreamSampleSize(WORD streamNumber, DWORD* maximum) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenStream(IStream* stream) = 0;
};

struct IWMWriterSink : IUnknown {
    static constexpr const IID& iid = IID_IWMWriterSink;
    virtual HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer* header) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* realTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD size, INSSBuffer** unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer* unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnEndWriting() = 0;
};

// Answers IWMWriterAdvanced too.
struct IWMWriter : IUnknown {
    static constexpr const IID& iid = IID_IWMWriter;
    virtual HRESULT STDMETHODCALLTYPE SetProfileByID(REFGUID profileId) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProfile(IWMProfile* profile) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputFilename(const WCHAR* fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputProps(DWORD inputNumber, IWMInputMediaProps** props) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputProps(DWORD inputNumber, IWMInputMediaProps* props) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputFormatCount(DWORD inputNumber, DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputFormat(DWORD inputNumber, DWORD formatNumber,
                                                     IWMInputMediaProps** props) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginWriting() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndWriting() = 0;
    virtual HRESULT STDMETHODCALLTYPE AllocateSample(DWORD size, INSSBuffer** sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteSample(DWORD inputNumber, QWORD sampleTime, DWORD flags,
                                                  INSSBuffer* sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
};

struct IWMWriterAdvanced : IUnknown {
    static constexpr const IID& iid = IID_IWMWriterAdvanced;
    virtual HRESULT STDMETHODCALLTYPE GetSinkCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSink(DWORD index, IWMWriterSink** sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddSink(IWMWriterSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveSink(IWMWriterSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteStreamSample(WORD streamNumber, QWORD sampleTime, DWORD sampleSendTime,
                                                        QWORD sampleDuration, DWORD flags, INSSBuffer* sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLiveSource(BOOL live) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* realTime) = 0;
    // The writer's clock in 100 ns: real time since BeginWriting.
    virtual HRESULT STDMETHODCALLTYPE GetWriterTime(QWORD* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatistics(WORD streamNumber, WM_WRITER_STATISTICS* statistics) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncTolerance(DWORD milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSyncTolerance(DWORD* milliseconds) = 0;
};

#endif  // ZEM_SYSTEM_WMSDK

// ---------------------------------------------------------------- what the system's declarations lack

static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

constexpr WORD WAVE_FORMAT_WMAUDIO1 = 0x0160;
ZEM_DEFINE_IID(WMMEDIASUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(WMMEDIASUBTYPE_WMAudioV2, 0x00000161, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(WMFORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

constexpr HRESULT ASF_E_NOTFOUND = ZEM_HR(0xC00D07F0);
constexpr HRESULT NS_E_INVALID_PROFILE = ZEM_HR(0xC00D0BC6);

// Attribute and setting names.
inline constexpr const OLECHAR g_wszWMDuration[] = OLESTR("Duration");
inline constexpr const OLECHAR g_wszWMFileSize[] = OLESTR("FileSize");
inline constexpr const OLECHAR g_wszWMBitrate[] = OLESTR("Bitrate");
inline constexpr const OLECHAR g_wszWMSeekable[] = OLESTR("Seekable");
inline constexpr const OLECHAR g_wszWMBroadcast[] = OLESTR("Broadcast");
inline constexpr const OLECHAR g_wszWMProtected[] = OLESTR("Is_Protected");
inline constexpr const OLECHAR g_wszWMTitle[] = OLESTR("Title");
inline constexpr const OLECHAR g_wszWMAuthor[] = OLESTR("Author");
inline constexpr const OLECHAR g_wszWMCopyright[] = OLESTR("Copyright");
inline constexpr const OLECHAR g_wszWMDescription[] = OLESTR("Description");
inline constexpr const OLECHAR g_wszWMRating[] = OLESTR("Rating");
inline constexpr const OLECHAR g_wszEnableDiscreteOutput[] = OLESTR("EnableDiscreteOutput");


// Kinds of mutual exclusion (IWMMutualExclusion::GetType).
ZEM_DEFINE_IID(CLSID_WMMutexLanguage, 0xD6E22A00, 0x35DA, 0x11D1, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE);
ZEM_DEFINE_IID(CLSID_WMMutexBitrate, 0xD6E22A01, 0x35DA, 0x11D1, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE);
ZEM_DEFINE_IID(CLSID_WMMutexUnknown, 0xD6E22A02, 0x35DA, 0x11D1, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE);

enum WMT_NET_PROTOCOL { WMT_PROTOCOL_HTTP = 0 };

// A listener of a network sink: its IPv4 address (host order, 0 for an IPv6
// peer) and its port.
struct WM_CLIENT_PROPERTIES {
    DWORD dwIPAddress;
    DWORD dwPort;
};

struct IWMWriterNetworkSink : IWMWriterSink {
    static constexpr const IID& iid = IID_IWMWriterNetworkSink;
    virtual HRESULT STDMETHODCALLTYPE SetMaximumClients(DWORD maximum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumClients(DWORD* maximum) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNetworkProtocol(WMT_NET_PROTOCOL protocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNetworkProtocol(WMT_NET_PROTOCOL* protocol) = 0;
    // Length in characters including the NUL; size query with url == nullptr.
    virtual HRESULT STDMETHODCALLTYPE GetHostURL(WCHAR* url, DWORD* length) = 0;
    // *port 0 picks a free port and returns it.
    virtual HRESULT STDMETHODCALLTYPE Open(DWORD* port) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// The listeners of a network sink, for monitoring.
struct IWMClientConnections : IUnknown {
    static constexpr const IID& iid = IID_IWMClientConnections;
    virtual HRESULT STDMETHODCALLTYPE GetClientCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClientProperties(DWORD index, WM_CLIENT_PROPERTIES* properties) = 0;
};

#ifdef ZEM_SYSTEM_WMSDK
// The system's interfaces carry no identifier member: their published identifiers, by name.
ZEM_INTERFACE_ID(INSSBuffer, IID_INSSBuffer);
ZEM_INTERFACE_ID(IWMMediaProps, IID_IWMMediaProps);
ZEM_INTERFACE_ID(IWMOutputMediaProps, IID_IWMOutputMediaProps);
ZEM_INTERFACE_ID(IWMInputMediaProps, IID_IWMInputMediaProps);
ZEM_INTERFACE_ID(IWMStreamConfig, IID_IWMStreamConfig);
ZEM_INTERFACE_ID(IWMStreamList, IID_IWMStreamList);
ZEM_INTERFACE_ID(IWMMutualExclusion, IID_IWMMutualExclusion);
ZEM_INTERFACE_ID(IWMProfile, IID_IWMProfile);
ZEM_INTERFACE_ID(IWMProfileManager, IID_IWMProfileManager);
ZEM_INTERFACE_ID(IWMHeaderInfo, IID_IWMHeaderInfo);
ZEM_INTERFACE_ID(IWMHeaderInfo2, IID_IWMHeaderInfo2);
ZEM_INTERFACE_ID(IWMHeaderInfo3, IID_IWMHeaderInfo3);
ZEM_INTERFACE_ID(IWMMetadataEditor, IID_IWMMetadataEditor);
ZEM_INTERFACE_ID(IWMSyncReader, IID_IWMSyncReader);
ZEM_INTERFACE_ID(IWMWriter, IID_IWMWriter);
ZEM_INTERFACE_ID(IWMWriterAdvanced, IID_IWMWriterAdvanced);
ZEM_INTERFACE_ID(IWMWriterSink, IID_IWMWriterSink);
#endif

// This runtime's own: the writer answers it beside IWMWriterAdvanced.
ZEM_DEFINE_IID(IID_IZemWriterSinks, 0x6B0D8E31, 0x4C27, 0x4F9A, 0x8E, 0x53, 0x1D, 0x72, 0xA4, 0xC6, 0x09, 0xB8);
struct IZemWriterSinks : IUnknown {
    static constexpr const IID& iid = IID_IZemWriterSinks;
    // Lets go of every added sink (not the file sink of SetOutputFilename).
    virtual HRESULT STDMETHODCALLTYPE RemoveAllSinks() = 0;
};

// What the writer knows of the stream it begins, handed with its header to the sinks of this
// runtime's own so that they need not read it back from the header's bytes.
struct ZEM_STREAM_FACTS {
    GUID fileId;          // of the File Properties and the Data object
    QWORD prerollMs;
    DWORD packetSize;     // every data packet's length
    DWORD streamBitrate;  // the audio stream's, bits per second (its format's average bytes per second × 8)
    DWORD sampleRate;
    WORD channels;
};

// This runtime's own, answered by the sinks it makes (the network sink). A sink the writer is
// given that answers it gets these two calls where any other sink gets OnHeader for the header
// at BeginWriting and OnDataUnit for every packet; the finished header of a sink that is not
// real-time still comes through OnHeader.
ZEM_DEFINE_IID(IID_IZemPacketSink, 0x92802615, 0x91B7, 0x466E, 0xA2, 0xA9, 0x7C, 0x9E, 0x7D, 0x9D, 0x17, 0xD3);
struct IZemPacketSink : IUnknown {
    static constexpr const IID& iid = IID_IZemPacketSink;
    virtual HRESULT STDMETHODCALLTYPE OnStreamHeader(INSSBuffer* header, const ZEM_STREAM_FACTS* facts) = 0;
    // One buffer per packet, shared by every sink of this kind and never written again: a sink
    // may hold a reference to it for as long as it needs the bytes instead of copying them.
    virtual HRESULT STDMETHODCALLTYPE OnPacket(INSSBuffer* packet, DWORD sendTimeMs) = 0;
};

// This runtime's own output setting of the synchronous reader (a BOOL, FALSE unless set). A
// WMA 1/2 stream whose high bands the decoder fills with noise restarts near the start of a
// range, like every other stream that can: the frames are the right ones, and only that noise
// differs from the decode from the start. TRUE keeps the bytes of the decode from the start
// there too, by decoding from the stream's start up to the range; a seek then costs time in
// proportion to how far into the stream it goes.
inline constexpr const OLECHAR g_wszZemExactNoiseAfterSeek[] = OLESTR("ZemExactNoiseAfterSeek");
// DWORD, 1 to 8: the worker threads that decode the output ahead of the reader (1: none).
inline constexpr const OLECHAR g_wszZemDecodeWorkers[] = OLESTR("ZemDecodeWorkers");
// Read only (a QWORD): the frames of the output that damaged data has cost since the last range
// began, as far as the times of the samples around the damage tell. The runtime's log says it too.
inline constexpr const OLECHAR g_wszZemFramesLost[] = OLESTR("ZemFramesLost");

// ---------------------------------------------------------------- factory functions (by name)

using PFN_WMCreateSyncReader = HRESULT(WINAPI*)(IUnknown* certificate, DWORD rights, IWMSyncReader** reader);
using PFN_WMCreateWriter = HRESULT(WINAPI*)(IUnknown* certificate, IWMWriter** writer);
using PFN_WMCreateProfileManager = HRESULT(WINAPI*)(IWMProfileManager** manager);
using PFN_WMCreateEditor = HRESULT(WINAPI*)(IWMMetadataEditor** editor);
using PFN_WMCreateWriterNetworkSink = HRESULT(WINAPI*)(IWMWriterNetworkSink** sink);
