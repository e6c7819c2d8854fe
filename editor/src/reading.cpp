// GetAudioInformation: clears the model and fills it from a file's header
// through the runtime's reader: markers, scripts, the tag attributes, the
// decoded format of the first audio output and the bit rate of the profile.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "tag_reading.h"
#include "common/errors.h"
#include "common/position.h"
#include "editor/audio_file_wma_information3.h"
#include "runtime/reader_output.h"

using zem::atl::Bstr;
using zem::atl::ComPtr;

namespace {

// Failed runtime reads in this part of the class are folded into this one code; file access has
// its own, and the insert methods' codes pass through unchanged.
constexpr HRESULT kCodecFailure = zem::ZEM_E_CODEC;

// Runtime times are 100-ns units; the model keeps whole milliseconds in a signed 32-bit
// number. A later time is shown as the latest the model can hold, never wrapped to a
// negative one; the entry then keeps the file's time to write it back unchanged.
LONG ToModelTime(QWORD time) {
    return static_cast<LONG>(std::min<QWORD>(time / 10000, std::numeric_limits<LONG>::max()));
}
bool FitsModelTime(QWORD time) { return time / 10000 <= QWORD(std::numeric_limits<LONG>::max()); }

// The file can be opened for reading under its multibyte name. Only a regular file
// is opened to find out, since opening a FIFO waits for its writer; any other kind
// of file that exists goes on to the reader, which refuses it at once. The name goes
// to the file system as the code page reads it (the file system's own names are wide
// on Windows, where a narrow path would be taken for another encoding).
bool CanBeOpened(const std::string& name) {
    const int chars = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (chars <= 0) return false;
    std::basic_string<OLECHAR> wide(static_cast<size_t>(chars), OLECHAR(0));
    if (MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), chars) != chars)
        return false;
    const std::filesystem::path path(wide);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return false;
    if (!std::filesystem::is_regular_file(status)) return true;
    std::ifstream probe(path, std::ios::binary);
    return probe.is_open();
}

}  // namespace

HRESULT CAudioFileWMAInformation3::GetAudioInformation(BSTR FileName) try {
    CoInitialize(nullptr);
    RETURN_IF_FAILED(ClearInformation());

    const UINT chars = FileName ? SysStringLen(FileName) : 0;
    std::string multibyte;
    if (chars > 0) {
        const int needed = WideCharToMultiByte(CP_ACP, 0, FileName, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
        if (needed <= 0) return HRESULT_FROM_WIN32(GetLastError());
        multibyte.assign(static_cast<size_t>(needed), '\0');
        if (WideCharToMultiByte(CP_ACP, 0, FileName, static_cast<int>(chars), multibyte.data(), needed, nullptr,
                                nullptr) <= 0)
            return HRESULT_FROM_WIN32(GetLastError());
        multibyte.resize(std::strlen(multibyte.c_str()));
    }
    // A file that cannot be opened leaves the model cleared, and the host is told so.
    if (multibyte.empty() || !CanBeOpened(multibyte)) return ReportFailure(zem::ZEM_E_FILE_ACCESS);

    if (FAILED(reader_->Open(FileName))) return ReportFailure(zem::ZEM_E_FILE_ACCESS);
    // The reader is closed on every way out, a failure or an exception included.
    zem::atl::ScopeExit closeReader([this] { reader_->Close(); });

    zem::editor::TagReading tags;
    DWORD bitsPerSecond = 0;
    WAVEFORMATEX format{};
    HRESULT failure = S_OK;
    {
        ComPtr<IWMHeaderInfo3> header;
        if (FAILED(reader_.As(&header)) || !header) failure = kCodecFailure;
        if (SUCCEEDED(failure)) failure = ReadMarkers(header.get());
        if (SUCCEEDED(failure)) failure = ReadScripts(header.get());
        if (SUCCEEDED(failure)) failure = zem::editor::ReadTagAttributes(header.get(), tags);
    }
    if (SUCCEEDED(failure)) {
        for (size_t tag = 0; tag < zem::editor::kTextTagCount; ++tag)
            if (!tags.texts[tag].empty()) tags_[tag] = Bstr(OleStringView(tags.texts[tag]));
        year_ = tags.year;
        track_ = tags.track;
    }
    if (SUCCEEDED(failure)) failure = ReadAudioFormat(&format);
    if (SUCCEEDED(failure)) failure = ReadBitrate(&bitsPerSecond);
    if (FAILED(failure)) return ReportFailure(failure);

    record_.SampleRate = static_cast<LONG>(format.nSamplesPerSec);
    record_.Channels = format.nChannels;
    record_.SampleSize = format.wBitsPerSample;
    closeReader.Dismiss();
    if (FAILED(reader_->Close())) return ReportFailure(kCodecFailure);

    record_.Duration = static_cast<double>(tags.duration / 10000);
    record_.Samples = zem::FramesOfLength(tags.duration, format.nSamplesPerSec);
    record_.Size = static_cast<LONGLONG>(tags.fileSize);
    record_.FormatTag = WAVE_FORMAT_WMAUDIO3;
    record_.BlockAlign = (record_.SampleSize / 8) * record_.Channels;
    record_.Bitrate = bitsPerSecond / 1000.0;
    record_.CompressRate = 1.0;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::ReadMarkers(IWMHeaderInfo3* header) {
    WORD count = 0;
    RETURN_HR_IF(kCodecFailure, FAILED(header->GetMarkerCount(&count)));
    std::vector<OLECHAR> name;
    for (WORD index = 0; index < count; ++index) {
        WORD length = 0;
        QWORD time = 0;
        RETURN_HR_IF(kCodecFailure, FAILED(header->GetMarker(index, nullptr, &length, &time)));
        try {
            name.assign(std::max<WORD>(length, 1), 0);
        } catch (const std::bad_alloc&) {
            return kCodecFailure;
        }
        RETURN_HR_IF(kCodecFailure, FAILED(header->GetMarker(index, name.data(), &length, &time)));
        name.back() = 0;
        Bstr text(name.data());
        RETURN_IF_FAILED(InsertMarker(text.get(), ToModelTime(time)));
        if (!FitsModelTime(time)) markers_.CurrentEntry()->storedTime = time;
    }
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::ReadScripts(IWMHeaderInfo3* header) {
    WORD count = 0;
    RETURN_HR_IF(kCodecFailure, FAILED(header->GetScriptCount(&count)));
    std::vector<OLECHAR> type;
    std::vector<OLECHAR> command;
    try {
        type.assign(kScriptTypeCapacity, 0);
        command.assign(kScriptCommandCapacity, 0);
    } catch (const std::bad_alloc&) {
        return kCodecFailure;
    }
    for (WORD index = 0; index < count; ++index) {
        WORD typeLength = kScriptTypeCapacity;
        WORD commandLength = kScriptCommandCapacity;
        QWORD time = 0;
        // A type or command longer than its buffer fails the read.
        if (FAILED(header->GetScript(index, type.data(), &typeLength, command.data(), &commandLength, &time)))
            return kCodecFailure;
        type.back() = 0;
        command.back() = 0;
        Bstr typeText(type.data());
        Bstr commandText(command.data());
        RETURN_IF_FAILED(InsertScript(typeText.get(), commandText.get(), ToModelTime(time)));
        if (!FitsModelTime(time)) scripts_.CurrentEntry()->storedTime = time;
    }
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::ReadAudioFormat(WAVEFORMATEX* format) {
    std::vector<BYTE> wave;
    RETURN_HR_IF(kCodecFailure, FAILED(zem::runtime::ChooseFirstAudioOutput(reader_.get(), wave)));
    std::memcpy(format, wave.data(), sizeof *format);
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::ReadBitrate(DWORD* bitsPerSecond) {
    ComPtr<IWMProfile> profile;
    if (FAILED(reader_.As(&profile)) || !profile) return kCodecFailure;
    DWORD streams = 0;
    RETURN_HR_IF(kCodecFailure, FAILED(profile->GetStreamCount(&streams)));
    for (DWORD index = 0; index < streams; ++index) {
        ComPtr<IWMStreamConfig> config;
        if (FAILED(profile->GetStream(index, config.put())) || !config) return kCodecFailure;
        WORD number = 0;
        RETURN_HR_IF(kCodecFailure, FAILED(config->GetStreamNumber(&number)));
        GUID type{};
        RETURN_HR_IF(kCodecFailure, FAILED(config->GetStreamType(&type)));
        if (IsEqualGUID(type, WMMEDIATYPE_Audio) && FAILED(config->GetBitrate(bitsPerSecond))) return kCodecFailure;
    }
    return S_OK;
}
