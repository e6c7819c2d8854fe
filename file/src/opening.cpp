// OpenFile: opens a file in the runtime's reader, refuses protected content, picks the first audio
// output with discrete multichannel PCM, reads duration and size from the header and fills the
// record that AudioInfo shows.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/position.h"
#include "file/audio_file_wma3.h"
#include "runtime/reader_output.h"

using zem::atl::ComPtr;

namespace {

// Takes a file from its name to a state ready for reading. OpenFile runs a chain in which a step
// starts only if the ones before it succeeded: header attributes, output format, profile, stream
// selection. The helpers leave their findings in formatBuffer_, readerStreamNumber_ and OpenFile's
// locals, from which FillRecordAfterOpening builds record_. Until the chain is complete a scope
// guard closes the reader on the way out, and status_ turns to reading only at the very end.
constexpr HRESULT kCodecFailure = zem::ZEM_E_CODEC;

// Compares without regard to case, folding only A to Z: Is_Protected matches, while a name of
// another length is turned down before any character is looked at.
bool IsProtectionFlagName(OleStringView name) {
    constexpr OleStringView kName = OLESTR("is_protected");
    if (name.size() != kName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        OLECHAR c = name[i];
        if (c >= OLESTR('A') && c <= OLESTR('Z')) c = static_cast<OLECHAR>(c - OLESTR('A') + OLESTR('a'));
        if (c != kName[i]) return false;
    }
    return true;
}

// The caller must have checked that value holds at least eight bytes.
QWORD ReadQword(const std::vector<BYTE>& value) {
    QWORD result = 0;
    std::memcpy(&result, value.data(), sizeof result);
    return result;
}

}  // namespace

HRESULT CAudioFileWMA3::OpenFile(BSTR FileName) try {
    // Sets status_ to closed, so an open that fails below leaves the object closed, not back on
    // the earlier file.
    if (status_ != kStatusClosed) CloseOpenFile();

    const zem::atl::Bstr name = zem::atl::Bstr::CopyOf(FileName);
    if (FAILED(reader_->Open(name.get() ? name.get() : OLESTR("")))) return ReportFailure(zem::ZEM_E_FILE_ACCESS);

    // From here on the reader holds the file; a failure must not leave it open behind Status 0,
    // where CloseFile could never reach it.
    zem::atl::ScopeExit closeReader([this] { reader_->Close(); });
    QWORD duration = 0;
    QWORD fileSize = 0;
    bool isProtected = false;
    DWORD bitsPerSecond = 0;
    HRESULT failure = ReadHeaderAttributes(&duration, &fileSize, &isProtected);
    if (SUCCEEDED(failure) && isProtected) failure = zem::ZEM_E_FILE_FORMAT;
    if (SUCCEEDED(failure)) failure = ChooseAudioOutput();
    // Comes before the stream selection, because this finds the readerStreamNumber_ that the calls
    // below pass.
    if (SUCCEEDED(failure)) failure = ReadProfile(&bitsPerSecond);
    if (SUCCEEDED(failure)) {
        WMT_STREAM_SELECTION selection = WMT_ON;
        WORD stream = readerStreamNumber_;
        if (FAILED(reader_->SetStreamsSelected(1, &stream, &selection))) failure = kCodecFailure;
    }
    // FALSE asks for decoded samples; the read path counts and copies them as PCM frames.
    if (SUCCEEDED(failure) && FAILED(reader_->SetReadStreamSamples(readerStreamNumber_, FALSE)))
        failure = kCodecFailure;
    if (FAILED(failure)) return ReportFailure(failure);
    closeReader.Dismiss();

    // A length of 0 means up to the end of the file.
    reader_->SetRange(0, 0);
    FillRecordAfterOpening(duration, fileSize, bitsPerSecond);
    samplePosition_ = 0;
    DiscardCarryOver();
    zem::runtime::EnableDiscreteOutput(reader_.get(), 0);
    status_ = kStatusReading;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::ReadHeaderAttributes(QWORD* duration, QWORD* fileSize, bool* isProtected) {
    ComPtr<IWMHeaderInfo> header;
    RETURN_HR_IF(kCodecFailure, FAILED(reader_.As(&header)));
    WORD count = 0;
    // Stream 0 stands for the attributes of the file as a whole.
    RETURN_HR_IF(kCodecFailure, FAILED(header->GetAttributeCount(0, &count)));

    std::vector<OLECHAR> name;
    std::vector<BYTE> value;
    for (WORD index = 0; index < count; ++index) {
        WORD stream = 0;
        WORD nameLength = 0;
        WORD valueLength = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
        // First of two calls per attribute: without buffers it only gives the lengths, by which
        // name and value are sized for the second.
        if (FAILED(header->GetAttributeByIndex(index, &stream, nullptr, &nameLength, &type, nullptr, &valueLength)))
            return kCodecFailure;
        try {
            name.assign(nameLength, 0);
            value.assign(valueLength, 0);
        } catch (const std::bad_alloc&) {
            return kCodecFailure;
        }
        stream = 0;
        if (FAILED(header->GetAttributeByIndex(index, &stream, name.data(), &nameLength, &type, value.data(),
                                               &valueLength)))
            return kCodecFailure;

        const size_t shown = std::min<size_t>(nameLength, name.size());
        OleStringView text(name.data(), shown);
        // The reported name length counts the closing null: Duration comes as 9 characters and is
        // cut to 8, without which the comparisons below would fail.
        text = text.substr(0, text.find(OLESTR('\0')));
        const size_t held = std::min<size_t>(valueLength, value.size());
        // An attribute of another type or with too short a value is passed over, and the caller's
        // starting 0 or false stands.
        if (type == WMT_TYPE_QWORD && held >= sizeof(QWORD)) {
            if (text == g_wszWMDuration) *duration = ReadQword(value);
            else if (text == g_wszWMFileSize) *fileSize = ReadQword(value);
        } else if (type == WMT_TYPE_BOOL && held >= sizeof(BOOL) && IsProtectionFlagName(text)) {
            BOOL flag = FALSE;
            std::memcpy(&flag, value.data(), sizeof flag);
            *isProtected = flag != FALSE;
        }
    }
    return S_OK;
}

HRESULT CAudioFileWMA3::ChooseAudioOutput() {
    std::vector<BYTE> format;
    if (FAILED(zem::runtime::ChooseFirstAudioOutput(reader_.get(), format)) || format.size() > kFormatBufferSize)
        return kCodecFailure;
    // Cleared first so that a shorter format leaves no bytes of the previous one behind it.
    std::memset(formatBuffer_, 0, sizeof formatBuffer_);
    std::memcpy(formatBuffer_, format.data(), format.size());
    return S_OK;
}

HRESULT CAudioFileWMA3::ReadProfile(DWORD* bitsPerSecond) {
    ComPtr<IWMProfile> profile;
    RETURN_HR_IF(kCodecFailure, FAILED(reader_.As(&profile)));
    DWORD streams = 0;
    RETURN_HR_IF(kCodecFailure, FAILED(profile->GetStreamCount(&streams)));
    // Stream indices are 16-bit in the runtime's profiles.
    for (WORD index = 0; index < streams && index < 0xFFFF; ++index) {
        ComPtr<IWMStreamConfig> config;
        if (FAILED(profile->GetStream(index, config.put())) || !config) return kCodecFailure;
        WORD number = 0;
        // Reader calls take the stream number, which need not equal the index in the profile.
        RETURN_HR_IF(kCodecFailure, FAILED(config->GetStreamNumber(&number)));
        GUID type{};
        RETURN_HR_IF(kCodecFailure, FAILED(config->GetStreamType(&type)));
        // With several audio streams the last one in profile order is the one delivered.
        if (IsEqualGUID(type, WMMEDIATYPE_Audio)) {
            readerStreamNumber_ = number;
            RETURN_HR_IF(kCodecFailure, FAILED(config->GetBitrate(bitsPerSecond)));
        }
    }
    // So that a new file written without a format of its own encodes like this one.
    writer_->SetProfile(profile.get());
    return S_OK;
}

void CAudioFileWMA3::FillRecordAfterOpening(QWORD duration, QWORD fileSize, DWORD bitsPerSecond) {
    const WAVEFORMATEX& format = Format();
    record_.SampleRate = static_cast<LONG>(format.nSamplesPerSec);
    record_.Channels = format.nChannels;
    record_.SampleSize = format.wBitsPerSample;
    record_.ChannelsMask = 0;
    // The mask is there only if the format carries the 22 bytes (40 - 18) past WAVEFORMATEX;
    // otherwise it stays 0.
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        WAVEFORMATEXTENSIBLE extensible{};
        std::memcpy(&extensible, formatBuffer_, sizeof extensible);
        record_.ChannelsMask = extensible.dwChannelMask;
    }
    record_.FormatTag = WAVE_FORMAT_WMAUDIO3;
    // Bytes per frame, by which reads are sized: 16 bits and 2 channels give 2 * 2 = 4.
    record_.BlockAlign = (format.wBitsPerSample / 8) * format.nChannels;
    record_.Bitrate = bitsPerSecond / 1000.0;
    record_.CompressRate = 1.0;
    // Whole milliseconds, cut before the conversion: 12345678 units of 100 ns give 1234.0.
    record_.Duration = static_cast<double>(duration / 10000);
    // From the 100-ns length: Duration leaves out the part of a millisecond that the frames fill.
    const LONGLONG samples = zem::FramesOfLength(duration, format.nSamplesPerSec);
    // At least 1, since UpdatePositionFromSamples divides by Samples to get the byte position.
    record_.Samples = samples < 1 ? 1 : samples;
    record_.Size = static_cast<LONGLONG>(fileSize);
    record_.Position = 0;
}
