/*
 * Puts the COM profile interfaces over a plain profile model. ProfileMethods works through a
 * pointer to a model, which ProfileObject aims at its own member, while stream configurations and
 * mutual exclusions go out as separate objects holding copies. The model has UTF-8 text and its
 * own GUID type, so getters and setters convert at this boundary. Media types are rebuilt from the
 * stream's fields at each request and taken apart again when set.
 */
#include "profile_manager/profile_object.h"

#include <algorithm>

#include <array>

#include "profile_manager/media_type.h"
#include "module/runtime_support.h"
#include "zem/asf/utf16.h"
#include "zem/profile/media_types.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

std::u16string wide(const std::string& utf8) { return zem::asf::fromUtf8(utf8); }
std::string narrow(std::u16string_view text) { return zem::asf::toUtf8(text); }

std::vector<uint8_t> renderWaveFormat(const zem::profile::WaveFormat& f) {
    // cbSize is the count of codec bytes appended after the 18-byte header, so 10 codec bytes give
    // a block of 28. MediaType::waveFormat relies on that layout.
    WAVEFORMATEX header{f.formatTag, f.channels, f.samplesPerSec, f.avgBytesPerSec, f.blockAlign, f.bitsPerSample,
                        static_cast<WORD>(f.codecData.size())};
    std::vector<uint8_t> bytes(sizeof header + f.codecData.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!f.codecData.empty()) std::memcpy(bytes.data() + sizeof header, f.codecData.data(), f.codecData.size());
    return bytes;
}

MediaType mediaTypeOf(const zem::profile::StreamConfig& config) {
    MediaType type;
    // The audio type comes first because it fills every field from the wave format; the model's
    // own values then replace all but the format type and the format bytes. Without a wave format
    // those two stay null and empty.
    if (config.waveFormat) type = MediaType::audio(renderWaveFormat(*config.waveFormat));
    type.majortype = toGuid(config.majorType);
    type.subtype = toGuid(config.subtype);
    type.fixedSizeSamples = config.fixedSizeSamples;
    type.temporalCompression = config.temporalCompression;
    type.sampleSize = config.sampleSize;
    return type;
}

}  // namespace

// ---------------------------------------------------------------- mutual exclusion

std::span<const InterfaceEntry> MutualExclusionObject::InterfaceTable() {
    static const std::array<InterfaceEntry, 2> table{
        InterfaceOf<MutualExclusionObject, IWMMutualExclusion>(),
        InterfaceOf<MutualExclusionObject, IWMStreamList, IWMMutualExclusion>(),
    };
    return table;
}

HRESULT MutualExclusionObject::Create(zem::profile::MutualExclusion exclusion, IWMMutualExclusion** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<MutualExclusionObject>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    object->exclusion_ = std::move(exclusion);
    object->AddRef();
    *out = object;
    return S_OK;
}

// A null array asks for the count. Otherwise count is the array's capacity in stream numbers: with
// 3 streams and a capacity of 2 it becomes 3, nothing is copied and ASF_E_BUFFERTOOSMALL comes
// back.
HRESULT MutualExclusionObject::GetStreams(WORD* streamNumbers, WORD* count) try {
    if (!count) return E_POINTER;
    const size_t have = exclusion_.streams.size();
    if (!streamNumbers) {
        *count = static_cast<WORD>(have);
        return S_OK;
    }
    if (*count < have) {
        *count = static_cast<WORD>(have);
        return ASF_E_BUFFERTOOSMALL;
    }
    std::copy(exclusion_.streams.begin(), exclusion_.streams.end(), streamNumbers);
    *count = static_cast<WORD>(have);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MutualExclusionObject::AddStream(WORD streamNumber) try {
    // Stream numbers start at 1. A number already listed is refused as well, so adding never makes
    // a repeat.
    if (streamNumber == 0 || streamNumber > zem::profile::kMaxStreamNumber) return E_INVALIDARG;
    auto& streams = exclusion_.streams;
    if (std::find(streams.begin(), streams.end(), streamNumber) != streams.end()) return E_INVALIDARG;
    streams.push_back(streamNumber);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MutualExclusionObject::RemoveStream(WORD streamNumber) try {
    auto& streams = exclusion_.streams;
    auto found = std::find(streams.begin(), streams.end(), streamNumber);
    // Removing a number that is not listed is an error, not a silent success.
    if (found == streams.end()) return E_INVALIDARG;
    streams.erase(found);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MutualExclusionObject::GetType(GUID* type) try {
    if (!type) return E_POINTER;
    *type = toGuid(exclusion_.type);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT MutualExclusionObject::SetType(REFGUID type) try {
    exclusion_.type = toProfileGuid(type);
    return S_OK;
} ZEM_CATCH_RETURN()

// ---------------------------------------------------------------- stream configuration

std::span<const InterfaceEntry> StreamConfigObject::InterfaceTable() {
    // Both interfaces lead to one object and one config_, so a media type set through
    // IWMMediaProps changes what IWMStreamConfig reports as the stream type.
    static const std::array<InterfaceEntry, 2> table{
        InterfaceOf<StreamConfigObject, IWMStreamConfig>(),
        InterfaceOf<StreamConfigObject, IWMMediaProps>(),
    };
    return table;
}

HRESULT StreamConfigObject::Create(zem::profile::StreamConfig config, IWMStreamConfig** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<StreamConfigObject>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    object->config_ = std::move(config);
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT StreamConfigObject::GetStreamType(GUID* type) try {
    if (!type) return E_POINTER;
    *type = toGuid(config_.majorType);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::GetStreamNumber(WORD* number) try {
    if (!number) return E_POINTER;
    *number = config_.number;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::SetStreamNumber(WORD number) try {
    if (number == 0 || number > zem::profile::kMaxStreamNumber) return E_INVALIDARG;
    config_.number = number;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::GetStreamName(WCHAR* name, WORD* length) try {
    return CopyTextOut(wide(config_.name), name, length);
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::SetStreamName(const WCHAR* name) try {
    config_.name = narrow(TextIn(name));
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::GetConnectionName(WCHAR* name, WORD* length) try {
    return CopyTextOut(wide(config_.inputName), name, length);
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::SetConnectionName(const WCHAR* name) try {
    config_.inputName = narrow(TextIn(name));
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::GetBitrate(DWORD* bitsPerSecond) try {
    if (!bitsPerSecond) return E_POINTER;
    *bitsPerSecond = config_.bitrate;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::SetBitrate(DWORD bitsPerSecond) try {
    config_.bitrate = bitsPerSecond;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::GetBufferWindow(DWORD* milliseconds) try {
    if (!milliseconds) return E_POINTER;
    *milliseconds = static_cast<DWORD>(config_.bufferWindowMs);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::SetBufferWindow(DWORD milliseconds) try {
    // The model keeps the window signed. The value wraps both ways, so 0xFFFFFFFF is stored as -1
    // and read back as 0xFFFFFFFF.
    config_.bufferWindowMs = static_cast<int32_t>(milliseconds);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::GetType(GUID* type) try { return GetStreamType(type); } ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) try {
    // The type is built afresh each time, so a size query and the copy after it agree as long as
    // the configuration is not changed between them.
    return mediaTypeOf(config_).copyOut(type, size);
} ZEM_CATCH_RETURN()

HRESULT StreamConfigObject::SetMediaType(WM_MEDIA_TYPE* type) try {
    if (!type) return E_POINTER;
    auto copied = MediaType::fromBlock(*type);
    if (!copied) return E_INVALIDARG;
    // Work goes on in a copy and config_ is replaced at the end, so a refused type or an exception
    // leaves the old configuration whole. Number, names, bitrate and buffer window carry over.
    zem::profile::StreamConfig changed = config_;
    changed.majorType = toProfileGuid(copied->majortype);
    changed.subtype = toProfileGuid(copied->subtype);
    changed.fixedSizeSamples = copied->fixedSizeSamples;
    changed.temporalCompression = copied->temporalCompression;
    changed.sampleSize = copied->sampleSize;
    // The old wave format has to go, or a change from audio to another major type would still
    // carry it.
    changed.waveFormat.reset();
    if (copied->isAudio()) {
        const auto header = copied->waveFormat();
        // An audio type needs a wave format that fits: another format type, fewer than 18 bytes or
        // a cbSize past the end of the block is refused.
        if (!header) return E_INVALIDARG;
        zem::profile::WaveFormat f{header->wFormatTag, header->nChannels, header->nSamplesPerSec,
                                   header->nAvgBytesPerSec, header->nBlockAlign, header->wBitsPerSample, {}};
        // waveFormat() has checked that cbSize bytes follow the header, so the range stays inside
        // the block. With cbSize 10 it takes bytes 18 to 27, and bytes beyond those are dropped.
        f.codecData.assign(copied->format.begin() + sizeof(WAVEFORMATEX),
                           copied->format.begin() + sizeof(WAVEFORMATEX) + header->cbSize);
        changed.waveFormat = std::move(f);
    }
    config_ = std::move(changed);
    return S_OK;
} ZEM_CATCH_RETURN()

// ---------------------------------------------------------------- profile

std::span<const InterfaceEntry> ProfileObject::InterfaceTable() {
    // The second entry is what ProfileModelOf asks for; without it a profile made here would pass
    // for a foreign one.
    static const std::array<InterfaceEntry, 2> table{
        InterfaceOf<ProfileObject, IWMProfile>(),
        InterfaceOf<ProfileObject, IWmfProfileModel>(),
    };
    return table;
}

HRESULT ProfileObject::Create(zem::profile::Profile profile, IWMProfile** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<ProfileObject>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    // The move fills the existing member, so the model pointer set in the constructor stays right.
    // Keeping the profile anywhere else would need a new ServeProfile call.
    object->profile_ = std::move(profile);
    object->AddRef();
    *out = static_cast<IWMProfile*>(object);
    return S_OK;
}

HRESULT ProfileMethods::GetName(WCHAR* name, DWORD* length) try {
    if (!model_) return NS_E_INVALID_REQUEST;
    return CopyTextOut(wide(model_->name), name, length);
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::SetName(const WCHAR* name) try {
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    model_->name = narrow(TextIn(name));
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::GetDescription(WCHAR* description, DWORD* length) try {
    if (!model_) return NS_E_INVALID_REQUEST;
    return CopyTextOut(wide(model_->description), description, length);
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::SetDescription(const WCHAR* description) try {
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    model_->description = narrow(TextIn(description));
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::GetStreamCount(DWORD* count) try {
    // A null pointer is reported before a missing model here; the methods that take an object in
    // order to change the profile check in the other order.
    if (!count) return E_POINTER;
    if (!model_) return NS_E_INVALID_REQUEST;
    *count = static_cast<DWORD>(model_->streams.size());
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::GetStream(DWORD index, IWMStreamConfig** config) try {
    if (!config) return E_POINTER;
    *config = nullptr;
    if (!model_) return NS_E_INVALID_REQUEST;
    // Indexes start at 0 and follow the model's order, so removing a stream lowers the index of
    // those after it.
    if (index >= model_->streams.size()) return E_INVALIDARG;
    return StreamConfigObject::Create(model_->streams[index], config);
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::GetStreamByNumber(WORD number, IWMStreamConfig** config) try {
    if (!config) return E_POINTER;
    *config = nullptr;
    if (!model_) return NS_E_INVALID_REQUEST;
    // The first match wins. With streams numbered 2 and 5, asking for 5 finds index 1, and
    // GetStream makes the copy.
    for (DWORD i = 0; i < model_->streams.size(); ++i)
        if (model_->streams[i].number == number) return GetStream(i, config);
    return E_INVALIDARG;
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::GetVersion(WMT_VERSION* version) try {
    if (!version) return E_POINTER;
    if (!model_) return NS_E_INVALID_REQUEST;
    *version = static_cast<WMT_VERSION>(model_->version);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::RemoveStreamByNumber(WORD number) try {
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    auto found = std::find_if(model_->streams.begin(), model_->streams.end(),
                              [number](const auto& stream) { return stream.number == number; });
    if (found == model_->streams.end()) return E_INVALIDARG;
    model_->streams.erase(found);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::RemoveStream(IWMStreamConfig* config) try {
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    if (!config) return E_POINTER;
    // The stream is found by the number the object reports, not by identity. A copy from GetStream
    // therefore works, and one renumbered since then removes the stream that has its new number.
    WORD number = 0;
    RETURN_IF_FAILED(config->GetStreamNumber(&number));
    return RemoveStreamByNumber(number);
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::AddStream(IWMStreamConfig* config) try {
    // State and argument are still checked, so a read-only profile answers NS_E_INVALID_REQUEST
    // and a null pointer E_POINTER; E_NOTIMPL is left for calls that are otherwise valid.
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    if (!config) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()
HRESULT ProfileMethods::ReconfigStream(IWMStreamConfig* config) try {
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    if (!config) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()
HRESULT ProfileMethods::CreateNewStream(REFGUID, IWMStreamConfig** config) try {
    // The output is cleared ahead of the state check so that it is null on each way out. The test
    // guards the write, since a null pointer is reported only later.
    if (config) *config = nullptr;
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    if (!config) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

HRESULT ProfileMethods::GetMutualExclusionCount(DWORD* count) try {
    if (!count) return E_POINTER;
    if (!model_) return NS_E_INVALID_REQUEST;
    *count = static_cast<DWORD>(model_->mutualExclusions.size());
    return S_OK;
} ZEM_CATCH_RETURN()
HRESULT ProfileMethods::GetMutualExclusion(DWORD index, IWMMutualExclusion** exclusion) try {
    if (!exclusion) return E_POINTER;
    *exclusion = nullptr;
    if (!model_) return NS_E_INVALID_REQUEST;
    // A model without exclusions refuses index 0 too, as 0 >= 0 holds.
    if (index >= model_->mutualExclusions.size()) return E_INVALIDARG;
    return MutualExclusionObject::Create(model_->mutualExclusions[index], exclusion);
} ZEM_CATCH_RETURN()
HRESULT ProfileMethods::RemoveMutualExclusion(IWMMutualExclusion* exclusion) try {
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    if (!exclusion) return E_POINTER;
    return E_INVALIDARG;
} ZEM_CATCH_RETURN()
HRESULT ProfileMethods::AddMutualExclusion(IWMMutualExclusion* exclusion) try {
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    if (!exclusion) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()
HRESULT ProfileMethods::CreateNewMutualExclusion(IWMMutualExclusion** exclusion) try {
    if (exclusion) *exclusion = nullptr;
    if (!model_ || readOnly_) return NS_E_INVALID_REQUEST;
    if (!exclusion) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

const zem::profile::Profile* ProfileModelOf(IWMProfile* profile) {
    if (!profile) return nullptr;
    ComPtr<IWmfProfileModel> model;
    // A foreign profile does not know the private interface, so the failed query tells it apart;
    // callers must handle the null.
    if (FAILED(profile->QueryInterface(IID_IWmfProfileModel, model.put_void()))) return nullptr;
    return &model->Model();  // the profile keeps the model alive as long as the caller holds it
}

}  // namespace zem::wmf
