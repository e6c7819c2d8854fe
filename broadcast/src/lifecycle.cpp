// Set-up and final release of the broadcast service, Start, Stop and Restart, and its simple
// properties.
#include <cstdio>
#include <cstring>
#include <vector>

#include "broadcast/audio_broadcast_service_wma3.h"
#include "broadcast/pacing.h"
#include "common/errors.h"
#include "ole/winsock.h"
#include "runtime/converter.h"

using zem::atl::Bstr;
using zem::atl::ComPtr;
namespace pacing = zem::broadcast;

std::span<const zem::atl::InterfaceEntry> CAudioBroadcastServiceWMA3::InterfaceTable() {
    using zem::atl::InterfaceOf;
    static constexpr zem::atl::InterfaceEntry table[] = {
        InterfaceOf<CAudioBroadcastServiceWMA3, IAudioBroadcastServiceWMA3>(),
        InterfaceOf<CAudioBroadcastServiceWMA3, IDispatch, IAudioBroadcastServiceWMA3>(),
        InterfaceOf<CAudioBroadcastServiceWMA3, ISupportErrorInfo>(),
        InterfaceOf<CAudioBroadcastServiceWMA3, IConnectionPointContainer>(),
        InterfaceOf<CAudioBroadcastServiceWMA3, IObjectWithSite>(),
    };
    return table;
}

HRESULT CAudioBroadcastServiceWMA3::ReportFailure(HRESULT code) const {
    return zem::ReportError(CLSID_AudioBroadcastServiceWMA3, IID_IAudioBroadcastServiceWMA3, code);
}

HRESULT CAudioBroadcastServiceWMA3::ReportFailure(HRESULT code, const OLECHAR* message) const {
    return zem::ReportError(CLSID_AudioBroadcastServiceWMA3, message, IID_IAudioBroadcastServiceWMA3, code);
}

HRESULT CAudioBroadcastServiceWMA3::FinalConstruct() {
    if (FAILED(LoadRuntime())) return ReportFailure(zem::ZEM_E_NOT_INSTALLED);
    // Without its converter or its AudioInfo object the service cannot work here: the host is
    // told so, and keeps running.
    if (FAILED(zem::runtime::CreateConverter(kConverterClassContext, converter_)) || FAILED(info_.Create()))
        return ReportFailure(zem::ZEM_E_NOT_INSTALLED);
    try {
        hostUrl_ = Bstr(OLESTR(""));
    } ZEM_CATCH_RETURN()
    hostPort_ = 0;
    ReadHostNames();
    if (FAILED(CreateRuntimeObjects())) return ReportFailure(zem::ZEM_E_CODEC);
    return S_OK;
}

HRESULT CAudioBroadcastServiceWMA3::LoadRuntime() {
    if (!runtimeModule_.loadMediaRuntime()) return E_FAIL;
    // All four must be there, although the service makes no reader.
    for (const char* name : {"WMCreateSyncReader", "WMCreateWriter", "WMCreateProfileManager", "WMCreateWriterNetworkSink"})
        if (!runtimeModule_.resolve<void (*)()>(name)) return E_FAIL;
    return S_OK;
}

HRESULT CAudioBroadcastServiceWMA3::CreateRuntimeObjects() {
    auto createProfileManager = runtimeModule_.resolve<PFN_WMCreateProfileManager>("WMCreateProfileManager");
    auto createWriter = runtimeModule_.resolve<PFN_WMCreateWriter>("WMCreateWriter");
    auto createNetworkSink = runtimeModule_.resolve<PFN_WMCreateWriterNetworkSink>("WMCreateWriterNetworkSink");
    RETURN_IF_FAILED(createProfileManager(profileManager_.put()));
    RETURN_IF_FAILED(createWriter(nullptr, writer_.put()));
    RETURN_HR_IF(E_UNEXPECTED, !profileManager_ || !writer_);
    RETURN_IF_FAILED(writer_.As(&writerAdvanced_));
    // The one factory a system runtime may declare without implementing (Wine's does): calling it
    // there must fail the construction, not end the host.
    IWMWriterNetworkSink** sink = networkSink_.put();
    RETURN_IF_FAILED(ZemCallUnlessUnimplemented([createNetworkSink, sink] { return createNetworkSink(sink); }));
    RETURN_HR_IF(E_UNEXPECTED, !networkSink_);
    return S_OK;
}

// The local host's name and its address, read once. A name that does not resolve to an IPv4
// address is shown with the machine's first address that is not a loopback one, else 127.0.0.1.
void CAudioBroadcastServiceWMA3::ReadHostNames() {
    WSADATA data;
    const bool started = WSAStartup(MAKEWORD(1, 1), &data) == 0;
    if (gethostname(hostName_, sizeof hostName_) != 0) hostName_[0] = '\0';
    hostName_[sizeof hostName_ - 1] = '\0';
    BYTE address[4] = {127, 0, 0, 1};
    const hostent* host = hostName_[0] ? gethostbyname(hostName_) : nullptr;
    if (host && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list && host->h_addr_list[0])
        std::memcpy(address, host->h_addr_list[0], 4);
    else if (!ZemFirstNonLoopbackIPv4(address))
        address[0] = 127, address[1] = 0, address[2] = 0, address[3] = 1;
    std::snprintf(hostAddress_, sizeof hostAddress_, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    if (started) WSACleanup();
}

void CAudioBroadcastServiceWMA3::FinalRelease() {
    // The timer's proxy reaches the service no more; the thread ends and drops it while this
    // thread dispatches.
    if (timerTarget_) timerTarget_->Detach();
    TimerOff();
    timerTarget_.Reset();
    // A broadcast that the host let go of ends here: the listeners see the end of the stream
    // and the port is free again.
    if (status_ == kStatusBroadcasting) {
        status_ = kStatusIdle;
        if (writer_) writer_->EndWriting();
    }
    if (writerAdvanced_ && networkSink_) writerAdvanced_->RemoveSink(networkSink_.get());
    if (networkSink_) networkSink_->Close();
    profileManager_.Reset();
    writerAdvanced_.Reset();
    writer_.Reset();
    networkSink_.Reset();
    info_.Release();
    converter_.Reset();
    // The runtime's code must outlive every object it made.
    runtimeModule_.reset();
    hostUrl_.Reset();
    info_.SetStreamName(nullptr);
}

IAudioBroadcastServiceWMA3* CAudioBroadcastServiceWMA3::TimerTarget() {
    if (!timerTarget_) {
        zem::atl::ComObject<zem::broadcast::CTimerTarget>* target = nullptr;
        if (FAILED(zem::atl::ComObject<zem::broadcast::CTimerTarget>::CreateInstance(&target))) return nullptr;
        timerTarget_.Attach(target);
        target->AddRef();
        target->Attach(this);
    }
    return timerTarget_.get();
}

void CAudioBroadcastServiceWMA3::ResetRecord() noexcept {
    info_.SetStreamName(nullptr);
    record_ = zem::AudioInfoRecord{};
}

HRESULT CAudioBroadcastServiceWMA3::Start(LONG portNum, LONG, LONG, LONG) try {
    // The encoder's input format comes from the profile, whatever the host passes here.
    Stop();
    TimerOn(pacing::kTimerIntervalMs);
    hostPort_ = portNum;

    DWORD port = static_cast<DWORD>(portNum);
    if (FAILED(networkSink_->Open(&port))) return ReportFailure(zem::ZEM_E_CODEC);
    DWORD length = 0;
    if (FAILED(networkSink_->GetHostURL(nullptr, &length)) || length == 0) return ReportFailure(zem::ZEM_E_CODEC);
    std::vector<WCHAR> url(length, 0);
    if (FAILED(networkSink_->GetHostURL(url.data(), &length))) return ReportFailure(zem::ZEM_E_CODEC);
    url.back() = 0;
    hostUrl_ = Bstr(url.data());
    if (FAILED(networkSink_->SetMaximumClients(pacing::kMaxListeners)) ||
        FAILED(writerAdvanced_->AddSink(networkSink_.get())))
        return ReportFailure(zem::ZEM_E_CODEC);
    RETURN_IF_FAILED(ConfigureEncoderInput());
    if (FAILED(writer_->BeginWriting())) return ReportFailure(zem::ZEM_E_CODEC);

    const WAVEFORMATEX& wave = InputFormat();
    record_.Duration = 0.0;
    record_.CompressRate = 1.0;
    record_.Samples = 0;
    record_.Size = 0;
    record_.Position = 0;
    record_.SampleRate = static_cast<LONG>(wave.nSamplesPerSec);
    record_.Channels = wave.nChannels;
    record_.SampleSize = wave.wBitsPerSample;
    record_.BlockAlign = 1;
    record_.FormatTag = WAVE_FORMAT_WMAUDIO3;
    record_.ChannelsMask = 0;
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        record_.ChannelsMask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(inputFormat_)->dwChannelMask;

    converter_->SetTargetFormat(record_.SampleRate, record_.Channels, record_.SampleSize,
                                static_cast<LONG>(record_.ChannelsMask));
    converter_->SetConversionMode(pacing::kConversionMode);
    status_ = kStatusBroadcasting;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::Stop() try {
    if (status_ == kStatusBroadcasting) {
        status_ = kStatusIdle;
        writer_->EndWriting();
    }
    writerAdvanced_->RemoveSink(networkSink_.get());
    networkSink_->Close();
    ResetRecord();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::Restart() try {
    if (status_ != kStatusBroadcasting) return ReportFailure(zem::ZEM_E_INVALID_OPERATION);
    if (FAILED(writer_->EndWriting())) return ReportFailure(zem::ZEM_E_CODEC);
    // The next array is stamped 0; Duration keeps its value until then.
    record_.Samples = 0;
    if (FAILED(writer_->BeginWriting())) return ReportFailure(zem::ZEM_E_CODEC);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::get_Status(SHORT* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = status_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::get_HostPort(LONG* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = hostPort_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::get_HostURL(BSTR* pVal) try {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!hostUrl_.get()) return S_OK;
    *pVal = Bstr::CopyOf(hostUrl_.get()).Detach();
    return S_OK;
} ZEM_CATCH_RETURN()

namespace {

HRESULT AnsiToText(const char* ansi, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    const int needed = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (needed <= 0) return E_OUTOFMEMORY;
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(needed - 1));
    if (!text) return E_OUTOFMEMORY;
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, needed) != needed) {
        SysFreeString(text);
        return E_OUTOFMEMORY;
    }
    *pVal = text;
    return S_OK;
}

}  // namespace

HRESULT CAudioBroadcastServiceWMA3::get_HostAddress(BSTR* pVal) try {
    return AnsiToText(hostAddress_, pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::get_HostName(BSTR* pVal) try {
    return AnsiToText(hostName_, pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::get_AudioInfo(IAudioInfo** pVal) try {
    if (!pVal) return E_POINTER;
    return info_.GetAudioInfo(pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::get_VariantTypeRangeMode(LONG* pVal) try {
    return info_.GetVariantTypeRangeMode(pVal);
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::put_VariantTypeRangeMode(LONG newVal) try {
    return info_.PutVariantTypeRangeMode(newVal);
} ZEM_CATCH_RETURN()

// The service has no additional parameters: any name and value are accepted and change nothing.
HRESULT CAudioBroadcastServiceWMA3::SetAdditionalParam(BSTR, VARIANT) try { return S_OK; } ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::GetAdditionalParam(BSTR, VARIANT*) try { return S_OK; } ZEM_CATCH_RETURN()
