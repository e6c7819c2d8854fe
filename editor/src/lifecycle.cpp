// Set-up and final release of the editor, ClearInformation, and the properties
// that do not belong to the tags or the lists.
#include "common/errors.h"
#include "editor/audio_file_wma_information3.h"
#include "atl/hresult_propagation.h"

using zem::atl::Bstr;

std::span<const zem::atl::InterfaceEntry> CAudioFileWMAInformation3::InterfaceTable() {
    using zem::atl::InterfaceOf;
    static constexpr zem::atl::InterfaceEntry table[] = {
        InterfaceOf<CAudioFileWMAInformation3, IAudioFileWMAInformation3>(),
        InterfaceOf<CAudioFileWMAInformation3, IDispatch, IAudioFileWMAInformation3>(),
        InterfaceOf<CAudioFileWMAInformation3, ISupportErrorInfo>(),
        InterfaceOf<CAudioFileWMAInformation3, IObjectWithSite>(),
    };
    return table;
}

HRESULT CAudioFileWMAInformation3::ReportFailure(HRESULT code) const {
    return zem::ReportError(CLSID_AudioFileWMAInformation3, IID_IAudioFileWMAInformation3, code);
}

HRESULT CAudioFileWMAInformation3::FinalConstruct() {
    try {
        emptyText_ = Bstr(OLESTR(""));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    RETURN_IF_FAILED(ClearInformation());
    RETURN_IF_FAILED(SetUpRuntime());
    // Without its AudioInfo object the editor cannot describe a file: the host is told, and keeps running.
    if (FAILED(info_.Create())) return ReportFailure(zem::ZEM_E_NOT_INSTALLED);
    return S_OK;
}

HRESULT CAudioFileWMAInformation3::SetUpRuntime() {
    if (!runtimeModule_.loadMediaRuntime()) return ReportFailure(zem::ZEM_E_NOT_INSTALLED);
    auto createSyncReader = runtimeModule_.resolve<PFN_WMCreateSyncReader>("WMCreateSyncReader");
    auto createEditor = runtimeModule_.resolve<PFN_WMCreateEditor>("WMCreateEditor");
    if (!createSyncReader || !createEditor) return ReportFailure(zem::ZEM_E_NOT_INSTALLED);
    // The runtime's own answer goes to the creator unchanged.
    RETURN_IF_FAILED(createEditor(metadataEditor_.put()));
    RETURN_IF_FAILED(createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader_.put()));
    if (!metadataEditor_ || !reader_) return E_UNEXPECTED;
    return S_OK;
}

void CAudioFileWMAInformation3::FinalRelease() {
    info_.Release();
    ClearInformation();
    metadataEditor_.Reset();
    reader_.Reset();
    // The runtime's code must outlive every object it made.
    runtimeModule_.reset();
    for (Bstr& tag : tags_) tag.Reset();
    emptyText_.Reset();
    info_.SetStreamName(nullptr);
}

HRESULT CAudioFileWMAInformation3::ClearInformation() noexcept {
    HRESULT result = S_OK;
    for (Bstr& tag : tags_) {
        tag.Attach(SysAllocString(OLESTR("")));
        if (!tag.get()) result = E_OUTOFMEMORY;
    }
    year_ = 0;
    track_ = 0;
    // The stream name stays as it is: the editor never sets one.
    const BSTR streamName = record_.StreamName;
    record_ = zem::AudioInfoRecord{};
    record_.StreamName = streamName;
    markers_.Clear();
    scripts_.Clear();
    return result;
}

HRESULT CAudioFileWMAInformation3::get_AudioInfo(IAudioInfo** pVal) try {
    if (!pVal) return E_POINTER;
    return info_.GetAudioInfo(pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::get_VariantTypeRangeMode(LONG* pVal) try {
    return info_.GetVariantTypeRangeMode(pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::put_VariantTypeRangeMode(LONG newVal) try {
    return info_.PutVariantTypeRangeMode(newVal);
} ZEM_CATCH_RETURN()

// The editor knows no additional parameter: every name and value is accepted and nothing changes.
HRESULT CAudioFileWMAInformation3::SetAdditionalParam(BSTR, VARIANT) try { return S_OK; } ZEM_CATCH_RETURN()

HRESULT CAudioFileWMAInformation3::GetAdditionalParam(BSTR, VARIANT*) try { return S_OK; } ZEM_CATCH_RETURN()
