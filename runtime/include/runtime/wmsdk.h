// The media runtime's interfaces as the component calls them: the synchronous reader, the writer and
// its sinks, profiles and stream configurations, media properties, header information, the metadata
// editor and sample buffers. The runtime module (wmvcore) implements them; the component reaches the
// runtime only through these declarations and the factory functions loaded by name.
#pragma once

#include "ole/ole.h"

using QWORD = uint64_t;
using WCHAR = OLECHAR;
using LPCWSTR = const OLECHAR*;
using LPWSTR = OLECHAR*;

// ---------------------------------------------------------------- wave formats

#pragma pack(push, 1)
struct WAVEFORMATEX {
    // The tag decides how the rest is read: a plain codec tag stands for itself, while
    // WAVE_FORMAT_EXTENSIBLE sends the reader on to SubFormat in the longer structure.
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    // For PCM this is one sample for all channels together: 2 channels of 16 bits give 2 * 16 / 8
    // = 4 bytes, and at 44100 Hz nAvgBytesPerSec is then 176400.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Counts the codec's bytes that follow this 18-byte header, not the header itself.
    // AudioWaveFormat and ReadInputWaveFormat copy sizeof(WAVEFORMATEX) + cbSize bytes and refuse
    // a sum beyond cbFormat: with cbSize 22 they need 40 bytes, with 0 just 18.
    WORD cbSize;
};
// The longer form, told by the tag WAVE_FORMAT_EXTENSIBLE. Format.cbSize must then be at least 22,
// the bytes this structure adds to WAVEFORMATEX; check it before casting a shorter block to this
// type.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    // Three views of the same two bytes, so writing one member overwrites the others. Which one
    // applies depends on the format: valid bits for PCM, samples per block for block-compressed
    // audio.
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    // One bit for each speaker position, with channels interleaved in the order of the bits; 0x3
    // is front left and front right.
    DWORD dwChannelMask;
    // Takes over the role of the tag, which is used up by WAVE_FORMAT_EXTENSIBLE. Compare it with
    // the KSDATAFORMAT_SUBTYPE ids below.
    GUID SubFormat;
};
#pragma pack(pop)
// Holds only under pack(1): with natural alignment the DWORD members would pad the size to 20. The
// format readers add cbSize to this size to find the end of the extension, so two bytes of padding
// would shift every length they compute.
static_assert(sizeof(WAVEFORMATEX) == 18);
// 18 for the header, 2 for the union, 4 for the mask and 16 for the GUID.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_WMAVOICE9 = 0x000A;
constexpr WORD WAVE_FORMAT_WMAUDIO1 = 0x0160;
constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;
constexpr WORD WAVE_FORMAT_WMAUDIO3 = 0x0162;
constexpr WORD WAVE_FORMAT_WMAUDIO_LOSSLESS = 0x0163;
// Not a codec: a test of wFormatTag against PCM or float alone misses the same audio described in
// the extensible form.
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// ---------------------------------------------------------------- media types

struct WM_MEDIA_TYPE {
    // Tested against WMMEDIATYPE_Audio before AudioWaveFormat looks at the format bytes, because
    // only for audio can they be taken as a WAVEFORMATEX.
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    // Names the layout of the bytes at pbFormat; WMFORMAT_WaveFormatEx stands for a WAVEFORMATEX
    // with its extension.
    GUID formattype;
    IUnknown* pUnk;
    // The upper bound for all reading through pbFormat. The readers ask for at least 18 bytes
    // before they touch the header, then check the length that cbSize claims against this one.
    ULONG cbFormat;
    // Copying the structure alone leaves this pointer aimed at the first block, so that block must
    // live as long as the copy is used. MediaTypeBlock keeps both together, and the readers copy
    // the wave format out before it goes.
    BYTE* pbFormat;  // points into the same block, just after the structure, when handed out by GetMediaType
};

ZEM_DEFINE_IID(WMMEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// The first field of these audio subtypes is the wave format tag and the remainder is fixed:
// 0x00000161 in WMMEDIASUBTYPE_WMAudioV2 is WAVE_FORMAT_WMAUDIO2.
ZEM_DEFINE_IID(WMMEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(WMMEDIASUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(WMMEDIASUBTYPE_WMAudioV2, 0x00000161, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(WMFORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
// Same value as WMMEDIASUBTYPE_PCM, under the name used for WAVEFORMATEXTENSIBLE::SubFormat; the
// float pair matches in the same way.
ZEM_DEFINE_IID(KSDATAFORMAT_SUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ZEM_DEFINE_IID(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// ---------------------------------------------------------------- codes and enumerations

constexpr HRESULT NS_E_NO_MORE_SAMPLES = ZEM_HR(0xC00D0BCF);
// The codes in this group have the top bit set, so FAILED() is true of them. A caller that treats
// one as an ordinary outcome, such as an absent item or the end of the samples, must compare for
// it before its general failure test.
constexpr HRESULT ASF_E_NOTFOUND = ZEM_HR(0xC00D07F0);
constexpr HRESULT NS_E_INVALID_REQUEST = ZEM_HR(0xC00D002B);
constexpr HRESULT NS_E_FILE_NOT_FOUND = ZEM_HR(0xC00D001A);
constexpr HRESULT NS_E_FILE_OPEN_FAILED = ZEM_HR(0xC00D001D);
constexpr HRESULT NS_E_INVALID_DATA = ZEM_HR(0xC00D002F);
constexpr HRESULT NS_E_FILE_WRITE = ZEM_HR(0xC00D0016);
constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = ZEM_HR(0xC00D0BB8);
constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = ZEM_HR(0xC00D0B69);
constexpr HRESULT NS_E_INCOMPATIBLE_FORMAT = ZEM_HR(0xC00D0B7C);
constexpr HRESULT NS_E_NOT_CONFIGURED = ZEM_HR(0xC00D0030);
constexpr HRESULT NS_E_INVALID_PROFILE = ZEM_HR(0xC00D0BC6);

// Tells how the untyped value bytes of an attribute or setting are to be read. The fixed 32-bit
// base keeps its size the same on both sides of the interface calls.
enum WMT_ATTR_DATATYPE : int32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    // The value is a four-byte BOOL, not a C++ bool. EnableDiscreteOutput therefore passes the
    // address of a BOOL and its sizeof.
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// One entry goes with each stream number in SetStreamsSelected.
enum WMT_STREAM_SELECTION : int32_t {
    WMT_OFF = 0,
    WMT_CLEANPOINT_ONLY = 1,
    WMT_ON = 2,
};

constexpr DWORD WMT_RIGHT_PLAYBACK = 0x00000001;
// The WM_SF values are bits and may be combined: 0x3 is a clean point that also follows a
// discontinuity. Test them with &, not ==.
constexpr DWORD WM_SF_CLEANPOINT = 0x1;
constexpr DWORD WM_SF_DISCONTINUITY = 0x2;
constexpr DWORD WM_SF_DATALOSS = 0x4;

// Attribute and setting names.
inline constexpr const OLECHAR g_wszWMDuration[] = u"Duration";
// These names are looked up by their text, so the strings must stay exactly as they are, even
// where they differ from the constant's own name, as with Is_Protected.
inline constexpr const OLECHAR g_wszWMFileSize[] = u"FileSize";
inline constexpr const OLECHAR g_wszWMBitrate[] = u"Bitrate";
inline constexpr const OLECHAR g_wszWMSeekable[] = u"Seekable";
inline constexpr const OLECHAR g_wszWMBroadcast[] = u"Broadcast";
inline constexpr const OLECHAR g_wszWMProtected[] = u"Is_Protected";
inline constexpr const OLECHAR g_wszWMTitle[] = u"Title";
inline constexpr const OLECHAR g_wszWMAuthor[] = u"Author";
inline constexpr const OLECHAR g_wszWMCopyright[] = u"Copyright";
inline constexpr const OLECHAR g_wszWMDescription[] = u"Description";
inline constexpr const OLECHAR g_wszWMRating[] = u"Rating";
// A setting of one output, not of the whole reader. ChooseFirstAudioOutput sets it before it calls
// GetOutputFormat, since it affects the formats offered; the result is not checked, so an output
// that refuses it is still tried.
inline constexpr const OLECHAR g_wszEnableDiscreteOutput[] = u"EnableDiscreteOutput";

// ---------------------------------------------------------------- interfaces

ZEM_DEFINE_IID(IID_INSSBuffer, 0xC1DCB345, 0x4E45, 0x4428, 0x81, 0x4C, 0xAF, 0xD3, 0x81, 0x80, 0x9D, 0xE0);
// Interface ids are compared by value in QueryInterface, so a changed digit makes the query fail
// although everything still compiles.
ZEM_DEFINE_IID(IID_IWMMediaProps, 0x353281FC, 0x0A31, 0x4992, 0x98, 0x43, 0x79, 0xA3, 0xAE, 0x09, 0xDD, 0xAD);
ZEM_DEFINE_IID(IID_IWMOutputMediaProps, 0xD7F9332D, 0x6965, 0x4DF3, 0xA9, 0x1F, 0x68, 0xB8, 0x4E, 0x93, 0x37, 0x44);
ZEM_DEFINE_IID(IID_IWMInputMediaProps, 0x936B0EA4, 0x3801, 0x4154, 0xAF, 0x0B, 0x65, 0x05, 0xDF, 0xB7, 0x65, 0xAB);
ZEM_DEFINE_IID(IID_IWMStreamConfig, 0xEF0BED52, 0x9311, 0x4A85, 0xBC, 0xC5, 0xE0, 0x51, 0xF3, 0xED, 0xA7, 0x39);
ZEM_DEFINE_IID(IID_IWMProfile, 0x770CF119, 0xD476, 0x4150, 0xB2, 0x00, 0x1A, 0x06, 0x05, 0xFC, 0xA1, 0x62);
ZEM_DEFINE_IID(IID_IWMProfileManager, 0xB28B3406, 0xEB67, 0x4F43, 0x91, 0x16, 0xE6, 0x40, 0x55, 0x37, 0x5E, 0xD5);
ZEM_DEFINE_IID(IID_IWMHeaderInfo, 0x79607015, 0x38AB, 0x470F, 0xA9, 0x9F, 0x67, 0x95, 0xAC, 0x4A, 0x12, 0x5F);
ZEM_DEFINE_IID(IID_IWMHeaderInfo2, 0x8F46EE80, 0x3F31, 0x4C47, 0x81, 0x02, 0xC7, 0xAB, 0xC6, 0x8B, 0x0E, 0x2B);
ZEM_DEFINE_IID(IID_IWMHeaderInfo3, 0xA8F421BF, 0x2ACA, 0x4AF1, 0x99, 0x3C, 0x24, 0x2E, 0x5B, 0x04, 0xA0, 0x20);
ZEM_DEFINE_IID(IID_IWMMetadataEditor, 0x3F0FFB64, 0x05AF, 0x4893, 0x93, 0xD6, 0x45, 0xA4, 0xE5, 0x7B, 0x85, 0x92);
ZEM_DEFINE_IID(IID_IWMSyncReader, 0x1C19A632, 0x01E1, 0x490F, 0x89, 0xE7, 0xD2, 0x1A, 0x04, 0xC7, 0xB3, 0xF6);
ZEM_DEFINE_IID(IID_IWMWriter, 0x3D9439E2, 0x016A, 0x48AA, 0xA1, 0x3E, 0x6A, 0x8C, 0xD7, 0xDC, 0x60, 0x03);
ZEM_DEFINE_IID(IID_IWMWriterAdvanced, 0x0070AB1A, 0xFDF1, 0x4067, 0xB4, 0x28, 0x58, 0xBF, 0x19, 0x32, 0x1D, 0x83);
ZEM_DEFINE_IID(IID_IWMWriterSink, 0x81BD297D, 0xF192, 0x4ABD, 0x8F, 0xBC, 0x7E, 0xE5, 0x3E, 0xBD, 0x1F, 0x16);
ZEM_DEFINE_IID(IID_IWMWriterNetworkSink, 0x05ECAC19, 0x99E2, 0x463A, 0x9F, 0xA7, 0xB4, 0x97, 0x03, 0x13, 0xB7, 0x4F);
ZEM_DEFINE_IID(IID_IWMClientConnections, 0x73C66010, 0xA299, 0x41DF, 0xB1, 0xF0, 0xCC, 0xF0, 0x3B, 0x09, 0xC1, 0xC6);
ZEM_DEFINE_IID(IID_IWMWriterFileSink, 0xCF841C37, 0x114C, 0x4FD1, 0xB7, 0xC9, 0x60, 0x11, 0xA5, 0xAD, 0xCC, 0xC0);

// As with the interfaces below, calls reach the runtime by position in the virtual table, after
// the three IUnknown methods. Reordering, inserting or removing a method sends later calls to the
// wrong function without any compile error.
struct INSSBuffer : IUnknown {
    // Ties the id to the type, so that template code can name the interface and its id with one
    // argument.
    static constexpr const IID& iid = IID_INSSBuffer;
    virtual HRESULT STDMETHODCALLTYPE GetLength(DWORD* length) = 0;
    // Sets how many bytes are in use, within the capacity that GetMaxLength reports; it does not
    // enlarge the buffer.
    virtual HRESULT STDMETHODCALLTYPE SetLength(DWORD length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** buffer) = 0;
    // The pointer belongs to the buffer object: it is valid while a reference is held and is not
    // to be freed by the caller.
    virtual HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;
};

// Base of the input and output properties, which is why AudioWaveFormat can take an output's
// properties as well as those queried from a stream.
struct IWMMediaProps : IUnknown {
    static constexpr const IID& iid = IID_IWMMediaProps;
    // Gives the major type alone. The searches for an audio input or output use it to pass over
    // other media without fetching the whole media type.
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

// GetConnectionName comes first here but second in IWMOutputMediaProps, so past the shared base
// the two tables differ and one must not be cast to the other.
struct IWMInputMediaProps : IWMMediaProps {
    static constexpr const IID& iid = IID_IWMInputMediaProps;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGroupName(WCHAR* name, WORD* length) = 0;
};

// A stream configuration also answers IWMMediaProps for its media type.
struct IWMStreamConfig : IUnknown {
    // The base is IUnknown, not IWMMediaProps, so the media type is reached by QueryInterface, as
    // FirstAudioStreamFormat does; a cast would call the wrong slots.
    static constexpr const IID& iid = IID_IWMStreamConfig;
    virtual HRESULT STDMETHODCALLTYPE GetStreamType(GUID* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* number) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD number) = 0;
    // Length in characters including the terminating NUL; size query with name == nullptr.
    virtual HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR* name, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamName(const WCHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConnectionName(const WCHAR* name) = 0;
    // In bits per second; ReadStreamLabel divides by 1000, not 1024, so 128000 shows as 128 kbps.
    virtual HRESULT STDMETHODCALLTYPE GetBitrate(DWORD* bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(DWORD bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD* milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD milliseconds) = 0;
};

struct IWMProfile : IUnknown {
    static constexpr const IID& iid = IID_IWMProfile;
    // Lengths here are DWORD, while those of a stream's names are WORD; a variable of the wrong
    // width cannot serve for both.
    virtual HRESULT STDMETHODCALLTYPE GetName(WCHAR* name, DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetName(const WCHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(WCHAR* description, DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* count) = 0;
    // Takes a position from 0 to the count less one and hands out a reference that the caller must
    // release.
    virtual HRESULT STDMETHODCALLTYPE GetStream(DWORD index, IWMStreamConfig** config) = 0;
    // Takes the stream's own number, which need not follow its position: if the only stream is
    // number 2, GetStream(0) and GetStreamByNumber(2) find the same one. Numbers from
    // GetStreamNumberForOutput belong here.
    virtual HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD number, IWMStreamConfig** config) = 0;
};

struct IWMProfileManager : IUnknown {
    static constexpr const IID& iid = IID_IWMProfileManager;
    virtual HRESULT STDMETHODCALLTYPE CreateEmptyProfile(IWMProfile** profile) = 0;
    // Reads the text form that SaveProfile produces.
    virtual HRESULT STDMETHODCALLTYPE LoadProfileByData(const WCHAR* profileText, IWMProfile** profile) = 0;
    // Size query with text == nullptr; length in characters including the NUL.
    virtual HRESULT STDMETHODCALLTYPE SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) = 0;
};

struct IWMHeaderInfo : IUnknown {
    static constexpr const IID& iid = IID_IWMHeaderInfo;
    // Stream number 0 means the attributes of the file as a whole.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCount(WORD streamNumber, WORD* count) = 0;
    // nameLength counts characters but valueLength counts bytes, even for a string: "abc" with its
    // NUL is 4 characters and 8 bytes.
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
    // Time in 100 ns units: 1.5 seconds is 15000000.
    virtual HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR name, QWORD time) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveMarker(WORD index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScriptCount(WORD* count) = 0;
    // Two strings, each with its own length, so both buffers have to be sized before the call that
    // fills them.
    virtual HRESULT STDMETHODCALLTYPE GetScript(WORD index, WCHAR* type, WORD* typeLength, WCHAR* command,
                                                WORD* commandLength, QWORD* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddScript(LPCWSTR type, LPCWSTR command, QWORD time) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScript(WORD index) = 0;
};

struct IWMHeaderInfo2 : IWMHeaderInfo {
    static constexpr const IID& iid = IID_IWMHeaderInfo2;
    virtual HRESULT STDMETHODCALLTYPE GetCodecInfoCount(DWORD* count) = 0;
};

// Value lengths are DWORD here, so values beyond the 65535 bytes a WORD can count need these
// methods rather than those of the base.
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
    // Hands back the new attribute's index, which ModifyAttribute and DeleteAttribute need: they
    // find an attribute by stream and index, not by name.
    virtual HRESULT STDMETHODCALLTYPE AddAttribute(WORD streamNumber, LPCWSTR name, WORD* index,
                                                   WMT_ATTR_DATATYPE type, WORD langIndex, const BYTE* value,
                                                   DWORD valueLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAttribute(WORD streamNumber, WORD index) = 0;
};

// Answers IWMHeaderInfo, IWMHeaderInfo2 and IWMHeaderInfo3 for the opened file.
struct IWMMetadataEditor : IUnknown {
    static constexpr const IID& iid = IID_IWMMetadataEditor;
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Writes the changes to the file. It must come before Close, which drops what has not been
    // flushed.
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
};

// Answers IWMHeaderInfo(2,3) and IWMProfile for the opened file.
struct IWMSyncReader : IUnknown {
    static constexpr const IID& iid = IID_IWMSyncReader;
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Both values are in 100 ns units, and a duration of 0 reads to the end. Five seconds from the
    // tenth second on are 100000000 and 50000000.
    virtual HRESULT STDMETHODCALLTYPE SetRange(QWORD startTime, LONGLONG duration) = 0;
    // Stream number 0 takes the next sample of whichever selected stream comes first, and the out
    // parameters tell which it was. The end is reported as NS_E_NO_MORE_SAMPLES, a failure code; a
    // sample handed out must be released.
    virtual HRESULT STDMETHODCALLTYPE GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                                                    QWORD* duration, DWORD* flags, DWORD* outputNumber,
                                                    WORD* streamNumberOut) = 0;
    // The two arrays run in parallel: entry i of the selections applies to entry i of the numbers,
    // and both hold count entries.
    virtual HRESULT STDMETHODCALLTYPE SetStreamsSelected(WORD count, WORD* streamNumbers,
                                                         WMT_STREAM_SELECTION* selections) = 0;
    // Goes by stream, not output. With TRUE the samples come as stored in the file, so the wave
    // format that describes them is the stream's and not the output's.
    virtual HRESULT STDMETHODCALLTYPE SetReadStreamSamples(WORD streamNumber, BOOL compressed) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type,
                                                       BYTE* value, WORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                                       const BYTE* value, WORD length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputProps(DWORD outputNumber, IWMOutputMediaProps** props) = 0;
    // Changing a properties object has no effect on the reader until it is passed here.
    // ChooseFirstAudioOutput does so only after the wave format has been read and checked.
    virtual HRESULT STDMETHODCALLTYPE SetOutputProps(DWORD outputNumber, IWMOutputMediaProps* props) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormatCount(DWORD outputNumber, DWORD* count) = 0;
    // formatNumber runs from 0 to the count less one; ChooseFirstAudioOutput takes format 0 of
    // each output it tries.
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormat(DWORD outputNumber, DWORD formatNumber,
                                                      IWMOutputMediaProps** props) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputNumberForStream(WORD streamNumber, DWORD* outputNumber) = 0;
    // Outputs are counted from 0 and are not stream numbers. FirstAudioStreamFormat makes this
    // step to get from an output to the stream's entry in the profile.
    virtual HRESULT STDMETHODCALLTYPE GetStreamNumberForOutput(DWORD outputNumber, WORD* streamNumber) = 0;
};

// Called by the writer rather than by the component: the header comes first, then the data units,
// then OnEndWriting.
struct IWMWriterSink : IUnknown {
    static constexpr const IID& iid = IID_IWMWriterSink;
    virtual HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer* header) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* realTime) = 0;
    // The sink supplies the buffer, the writer fills it and hands it back through OnDataUnit.
    virtual HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD size, INSSBuffer** unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer* unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnEndWriting() = 0;
};

enum WMT_NET_PROTOCOL { WMT_PROTOCOL_HTTP = 0 };

// A listener of a network sink: its IPv4 address (host order, 0 for an IPv6
// peer) and its port.
struct WM_CLIENT_PROPERTIES {
    // In host order the first part of the dotted form is the highest byte, dwIPAddress >> 24.
    DWORD dwIPAddress;
    DWORD dwPort;
};

// Being a writer sink itself, it can be passed to IWMWriterAdvanced::AddSink as it is.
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
    // Drops the connected listeners but keeps the port open; Close gives up the port as well.
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// The listeners of a network sink, for monitoring.
struct IWMClientConnections : IUnknown {
    static constexpr const IID& iid = IID_IWMClientConnections;
    virtual HRESULT STDMETHODCALLTYPE GetClientCount(DWORD* count) = 0;
    // index runs below GetClientCount, but listeners may leave between the two calls, so a failure
    // here need not mean that the sink is broken.
    virtual HRESULT STDMETHODCALLTYPE GetClientProperties(DWORD index, WM_CLIENT_PROPERTIES* properties) = 0;
};

// Answers IWMWriterAdvanced too.
struct IWMWriter : IUnknown {
    static constexpr const IID& iid = IID_IWMWriter;
    // Comes first, because the inputs are derived from the profile. Input properties are set next,
    // before BeginWriting; samples go in between BeginWriting and EndWriting.
    virtual HRESULT STDMETHODCALLTYPE SetProfile(IWMProfile* profile) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputFilename(const WCHAR* fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputCount(DWORD* count) = 0;
    // FindWriterAudioInput walks these from 0 and stops at the first audio one; an input whose
    // properties fail ends the search instead of being skipped.
    virtual HRESULT STDMETHODCALLTYPE GetInputProps(DWORD inputNumber, IWMInputMediaProps** props) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputProps(DWORD inputNumber, IWMInputMediaProps* props) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginWriting() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndWriting() = 0;
    // size is the capacity wanted. After filling the buffer, call SetLength if fewer bytes were
    // used, so that the unused tail is not taken as audio.
    virtual HRESULT STDMETHODCALLTYPE AllocateSample(DWORD size, INSSBuffer** sample) = 0;
    // sampleTime is in 100 ns units: after 4410 sample frames at 44100 Hz the next sample starts
    // at 1000000. flags takes the WM_SF bits.
    virtual HRESULT STDMETHODCALLTYPE WriteSample(DWORD inputNumber, QWORD sampleTime, DWORD flags,
                                                  INSSBuffer* sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
};

// Reached by QueryInterface on the writer, so both interfaces act on the same object.
struct IWMWriterAdvanced : IUnknown {
    static constexpr const IID& iid = IID_IWMWriterAdvanced;
    virtual HRESULT STDMETHODCALLTYPE GetSinkCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSink(DWORD index, IWMWriterSink** sink) = 0;
    // Sinks are attached before BeginWriting so that they receive the header, without which the
    // data units cannot be decoded.
    virtual HRESULT STDMETHODCALLTYPE AddSink(IWMWriterSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveSink(IWMWriterSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAllSinks() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLiveSource(BOOL live) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* realTime) = 0;
    // The writer's clock in 100 ns: real time since BeginWriting.
    virtual HRESULT STDMETHODCALLTYPE GetWriterTime(QWORD* time) = 0;
};

// ---------------------------------------------------------------- factory functions (by name)

using PFN_WMCreateSyncReader = HRESULT (*)(IUnknown* certificate, DWORD rights, IWMSyncReader** reader);
using PFN_WMCreateWriter = HRESULT (*)(IUnknown* certificate, IWMWriter** writer);
using PFN_WMCreateProfileManager = HRESULT (*)(IWMProfileManager** manager);
using PFN_WMCreateEditor = HRESULT (*)(IWMMetadataEditor** editor);
using PFN_WMCreateWriterNetworkSink = HRESULT (*)(IWMWriterNetworkSink** sink);
