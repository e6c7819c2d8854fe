// Set-up and final release of the file object, and its simple properties.
#include "common/errors.h"
#include "common/position.h"
#include "file/audio_file_wma3.h"

using zem::atl::ComPtr;

std::span<const zem::atl::InterfaceEntry> CAudioFileWMA3::InterfaceTable() {
    using zem::atl::InterfaceOf;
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
    if (FAILED(LoadRuntime()) || FAILED(CreateConverter()) || FAILED(info_.Create()))
        return ReportFailure(zem::ZEM_E_NOT_INSTALLED);
    return S_OK;
}

HRESULT CAudioFileWMA3::LoadRuntime() {
    if (!runtimeModule_.load(zem::runtime::kMediaRuntimeModule)) return E_FAIL;
    auto createProfileManager = runtimeModule_.resolve<PFN_WMCreateProfileManager>("WMCreateProfileManager");
    auto createWriter = runtimeModule_.resolve<PFN_WMCreateWriter>("WMCreateWriter");
    auto createSyncReader = runtimeModule_.resolve<PFN_WMCreateSyncReader>("WMCreateSyncReader");
    if (!createProfileManager || !createWriter || !createSyncReader) return E_FAIL;

    createProfileManager(profileManager_.put());
    createWriter(nullptr, writer_.put());
    ComPtr<IWMSyncReader> firstReference;
    createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, firstReference.put());
    if (firstReference) firstReference.As(&reader_);
    return profileManager_ && writer_ && reader_ ? S_OK : E_FAIL;
}

HRESULT CAudioFileWMA3::CreateConverter() {
    constexpr DWORD kOutOfProcess = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    if ((kConverterClassContext & kOutOfProcess) == 0)
        return CoCreateInstance(CLSID_ZemAudioCompress3, nullptr, kConverterClassContext, IID_IZemAudioCompress3,
                                converter_.put_void());
    // A server in another process must be running before it is asked for anything but IUnknown.
    ComPtr<IUnknown> object;
    RETURN_IF_FAILED(
        CoCreateInstance(CLSID_ZemAudioCompress3, nullptr, kConverterClassContext, IID_IUnknown, object.put_void()));
    RETURN_IF_FAILED(OleRun(object.get()));
    return object->QueryInterface(IID_IZemAudioCompress3, converter_.put_void());
}

void CAudioFileWMA3::FinalRelease() {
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

HRESULT CAudioFileWMA3::get_Status(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = status_;
    return S_OK;
}

HRESULT CAudioFileWMA3::get_AudioInfo(IAudioInfo** pVal) {
    if (!pVal) return E_POINTER;
    return info_.GetAudioInfo(pVal);
}

HRESULT CAudioFileWMA3::get_FileShareMode(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = fileShareMode_;
    return S_OK;
}

HRESULT CAudioFileWMA3::put_FileShareMode(LONG newVal) {
    fileShareMode_ = newVal;
    return S_OK;
}

HRESULT CAudioFileWMA3::get_FileReadMode(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = fileReadMode_;
    return S_OK;
}

HRESULT CAudioFileWMA3::put_FileReadMode(LONG newVal) {
    fileReadMode_ = newVal;
    return S_OK;
}

HRESULT CAudioFileWMA3::get_VariantTypeRangeMode(LONG* pVal) {
    return info_.GetVariantTypeRangeMode(pVal);
}

HRESULT CAudioFileWMA3::put_VariantTypeRangeMode(LONG newVal) {
    return info_.PutVariantTypeRangeMode(newVal);
}
