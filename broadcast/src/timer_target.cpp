// The timer thread's way into the service: each member is the service's own while it lives.
#include "broadcast/audio_broadcast_service_wma3.h"

namespace zem::broadcast {

std::span<const atl::InterfaceEntry> CTimerTarget::InterfaceTable() {
    static constexpr atl::InterfaceEntry table[] = {
        atl::InterfaceOf<CTimerTarget, IAudioBroadcastServiceWMA3>(),
        atl::InterfaceOf<CTimerTarget, IDispatch, IAudioBroadcastServiceWMA3>(),
    };
    return table;
}

#define ZEM_FORWARD(call) return service_ ? service_->call : kServiceGone

HRESULT CTimerTarget::_OnTimer() { ZEM_FORWARD(_OnTimer()); }
HRESULT CTimerTarget::Start(LONG portNum, LONG SampleRate, LONG Channels, LONG SampleSize) {
    ZEM_FORWARD(Start(portNum, SampleRate, Channels, SampleSize));
}
HRESULT CTimerTarget::Stop() { ZEM_FORWARD(Stop()); }
HRESULT CTimerTarget::Restart() { ZEM_FORWARD(Restart()); }
HRESULT CTimerTarget::SendAudioArray(SAFEARRAY** Array) { ZEM_FORWARD(SendAudioArray(Array)); }
HRESULT CTimerTarget::SetFormat(IAudioFormatWMA* Format) { ZEM_FORWARD(SetFormat(Format)); }
HRESULT CTimerTarget::get_CurrentTime(VARIANT* pVal) { ZEM_FORWARD(get_CurrentTime(pVal)); }
HRESULT CTimerTarget::get_HostURL(BSTR* pVal) { ZEM_FORWARD(get_HostURL(pVal)); }
HRESULT CTimerTarget::get_HostAddress(BSTR* pVal) { ZEM_FORWARD(get_HostAddress(pVal)); }
HRESULT CTimerTarget::get_HostName(BSTR* pVal) { ZEM_FORWARD(get_HostName(pVal)); }
HRESULT CTimerTarget::get_HostPort(LONG* pVal) { ZEM_FORWARD(get_HostPort(pVal)); }
HRESULT CTimerTarget::get_Status(SHORT* pVal) { ZEM_FORWARD(get_Status(pVal)); }
HRESULT CTimerTarget::get_AudioInfo(IAudioInfo** pVal) { ZEM_FORWARD(get_AudioInfo(pVal)); }
HRESULT CTimerTarget::get_VariantTypeRangeMode(LONG* pVal) { ZEM_FORWARD(get_VariantTypeRangeMode(pVal)); }
HRESULT CTimerTarget::put_VariantTypeRangeMode(LONG newVal) { ZEM_FORWARD(put_VariantTypeRangeMode(newVal)); }
HRESULT CTimerTarget::SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) {
    ZEM_FORWARD(SetAdditionalParam(ParamName, ParamValue));
}
HRESULT CTimerTarget::GetAdditionalParam(BSTR ParamName, VARIANT* ParamValue) {
    ZEM_FORWARD(GetAdditionalParam(ParamName, ParamValue));
}

#undef ZEM_FORWARD

}  // namespace zem::broadcast
