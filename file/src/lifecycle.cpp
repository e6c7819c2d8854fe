// Set-up and final release of the file object, and its simple properties.
#include "common/errors.h"
#include "common/position.h"
#include "file/audio_file_wma3.h"
#include "atl/hresult_propagation.h"
#include "runtime/converter.h"

using zem::atl::ComPtr;

// Builds the object around the media runtime and takes it down again. FinalConstruct loads the
// runtime library, makes the profile manager, writer and reader that opening, reading and writing
// work through, then adds the converter and info_. FinalRelease ends an open file while those
// objects still exist, drops them and unloads the library. The properties read or set plain
// members, or hand the call to info_.
std::span<const zem::atl::InterfaceEntry> CAudioFileWMA3::InterfaceTable() {
    using zem::atl::InterfaceOf;
    // Static storage: the returned span points into the table and has to stay valid after the
    // call.
    static constexpr zem::atl::InterfaceEntry table[] = {
        InterfaceOf<CAudioFileWMA3, IAudioFileWMA3>(),
        InterfaceOf<CAudioFileWMA3, IDispatch, IAudioFileWMA3>(),
        InterfaceOf<CAudioFileWMA3, ISupportErrorInfo>(),
        InterfaceOf<CAudioFileWMA3, IObjectWithSite>(),
    };
    return table;
}

HRESULT CAudioFileWMA3::ReportFailure(HRESULT code) const {
    return zem::ReportError(CLSID_AudioFileWMA3, IID_IAudioFileWMA3, code);
}

HRESULT CAudioFileWMA3::FinalConstruct() {
    // Whatever step fails, the host sees one answer: the object cannot work on this machine.
    if (FAILED(LoadRuntime()) || FAILED(zem::runtime::CreateConverter(kConverterClassContext, converter_)) || FAILED(info_.Create()))
        return ReportFailure(zem::ZEM_E_NOT_INSTALLED);
    return S_OK;
}

HRESULT CAudioFileWMA3::LoadRuntime() {
    if (!runtimeModule_.loadMediaRuntime()) return E_FAIL;
    auto createProfileManager = runtimeModule_.resolve<PFN_WMCreateProfileManager>("WMCreateProfileManager");
    auto createWriter = runtimeModule_.resolve<PFN_WMCreateWriter>("WMCreateWriter");
    auto createSyncReader = runtimeModule_.resolve<PFN_WMCreateSyncReader>("WMCreateSyncReader");
    if (!createProfileManager || !createWriter || !createSyncReader) return E_FAIL;

    // The results of these calls are not kept; a pointer still empty at the end is what makes the
    // method fail.
    createProfileManager(profileManager_.put());
    createWriter(nullptr, writer_.put());
    ComPtr<IWMSyncReader> firstReference;
    createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, firstReference.put());
    // reader_ is filled by an interface query, so a runtime whose reader does not offer that
    // interface also ends in E_FAIL.
    if (firstReference) firstReference.As(&reader_);
    return profileManager_ && writer_ && reader_ ? S_OK : E_FAIL;
}

void CAudioFileWMA3::FinalRelease() {
    // Has to come first: closing uses the reader, or drains the converter and ends the writer, all
    // of which are released below.
    if (status_ != kStatusClosed) CloseOpenFile();
    writer_.Reset();
    reader_.Reset();
    profileManager_.Reset();
    DiscardCarryOver();
    info_.Release();
    converter_.Reset();
    // The runtime's code must outlive every object it made.
    runtimeModule_.reset();
    info_.SetStreamName(nullptr);
}

HRESULT CAudioFileWMA3::get_Status(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = status_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::get_AudioInfo(IAudioInfo** pVal) try {
    if (!pVal) return E_POINTER;
    return info_.GetAudioInfo(pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::get_FileShareMode(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = fileShareMode_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::put_FileShareMode(LONG newVal) try {
    // Stored without a range check; the getter returns the same number.
    fileShareMode_ = newVal;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::get_FileReadMode(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = fileReadMode_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::put_FileReadMode(LONG newVal) try {
    fileReadMode_ = newVal;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::get_VariantTypeRangeMode(LONG* pVal) try {
    return info_.GetVariantTypeRangeMode(pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::put_VariantTypeRangeMode(LONG newVal) try {
    return info_.PutVariantTypeRangeMode(newVal);
} ZEM_CATCH_RETURN()
