// AudioBroadcastServiceWMA3: a live encoder. The host chooses the output profile, starts the
// service on a TCP port, and answers each RequestOnLoadAudioArray with PCM for SendAudioArray;
// the media runtime's writer encodes it and its network sink serves the stream to listeners.
// A timer thread paces the requests through a marshalled interface, so that the service, its
// events and the host's handlers all run on the host's thread.
#pragma once

#include <cstdint>

#include "ZemAudioCompress3.h"
#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "broadcast/events.h"
#include "broadcast/timer.h"
#include "common/audio_info_owner.h"
#include "runtime/module.h"
#include "wmf/wmsdk.h"

class CAudioBroadcastServiceWMA3;

// The members of IAudioBroadcastServiceWMA3 as X(name, parameters, arguments), in slot order: the
// one list from which the service and its timer target (which passes each on) declare them.
#define ZEM_AUDIO_BROADCAST_SERVICE_MEMBERS(X)                                                                 \
    X(_OnTimer, (), ())                                                                                        \
    X(Start, (LONG portNum, LONG SampleRate, LONG Channels, LONG SampleSize),                                  \
      (portNum, SampleRate, Channels, SampleSize))                                                             \
    X(Stop, (), ())                                                                                            \
    X(Restart, (), ())                                                                                         \
    X(SendAudioArray, (SAFEARRAY** Array), (Array))                                                            \
    X(SetFormat, (IAudioFormatWMA* Format), (Format))                                                          \
    X(get_CurrentTime, (VARIANT* pVal), (pVal))                                                                \
    X(get_HostURL, (BSTR* pVal), (pVal))                                                                       \
    X(get_HostAddress, (BSTR* pVal), (pVal))                                                                   \
    X(get_HostName, (BSTR* pVal), (pVal))                                                                      \
    X(get_HostPort, (LONG* pVal), (pVal))                                                                      \
    X(get_Status, (SHORT* pVal), (pVal))                                                                       \
    X(get_AudioInfo, (IAudioInfo** pVal), (pVal))                                                              \
    X(get_VariantTypeRangeMode, (LONG* pVal), (pVal))                                                          \
    X(put_VariantTypeRangeMode, (LONG newVal), (newVal))                                                       \
    X(SetAdditionalParam, (BSTR ParamName, VARIANT ParamValue), (ParamName, ParamValue))                       \
    X(GetAdditionalParam, (BSTR ParamName, VARIANT* ParamValue), (ParamName, ParamValue))
#define ZEM_DECLARE_AUDIO_BROADCAST_SERVICE_MEMBER(name, parameters, arguments) \
    HRESULT STDMETHODCALLTYPE name parameters override;

namespace zem::broadcast {

// What the timer thread calls: every member is passed on to the service while it lives. The
// service is reached through this object, not through its own identity, so that the timer's
// proxy does not keep the service alive when the host lets go of it.
class CTimerTarget : public atl::ObjectRoot,
                     public atl::IDispatchImpl<IAudioBroadcastServiceWMA3, &IID_IAudioBroadcastServiceWMA3,
                                               &LIBID_ZemAudioFileWMA3Lib> {
public:
    // The answer of every member once the service has gone.
    static constexpr HRESULT kServiceGone = RPC_E_DISCONNECTED;

    static std::span<const atl::InterfaceEntry> InterfaceTable();

    void Attach(CAudioBroadcastServiceWMA3* service) noexcept { service_ = service; }
    void Detach() noexcept { service_ = nullptr; }

    ZEM_AUDIO_BROADCAST_SERVICE_MEMBERS(ZEM_DECLARE_AUDIO_BROADCAST_SERVICE_MEMBER)

protected:
    CTimerTarget() = default;
    ~CTimerTarget() = default;

private:
    CAudioBroadcastServiceWMA3* service_ = nullptr;
};

}  // namespace zem::broadcast

class CAudioBroadcastServiceWMA3
    : public zem::atl::ObjectRoot,
      public zem::atl::ISupportErrorInfoImpl<&IID_IAudioBroadcastServiceWMA3>,
      public zem::atl::IConnectionPointContainerImpl<
          CAudioBroadcastServiceWMA3, zem::broadcast::CProxy_IAudioBroadcastServiceWMA3Events<CAudioBroadcastServiceWMA3>>,
      public zem::broadcast::CProxy_IAudioBroadcastServiceWMA3Events<CAudioBroadcastServiceWMA3>,
      public zem::atl::IObjectWithSiteImpl<CAudioBroadcastServiceWMA3>,
      public zem::atl::IDispatchImpl<IAudioBroadcastServiceWMA3, &IID_IAudioBroadcastServiceWMA3,
                                     &LIBID_ZemAudioFileWMA3Lib>,
      public zem::broadcast::CTimer<CAudioBroadcastServiceWMA3, IAudioBroadcastServiceWMA3,
                                    &IID_IAudioBroadcastServiceWMA3> {
public:
    // Values of Status.
    static constexpr SHORT kStatusIdle = 0;
    static constexpr SHORT kStatusBroadcasting = 2;

    // The converter may live in any kind of server.
    static constexpr DWORD kConverterClassContext =
        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    // WAVEFORMATEX and at most this many extension bytes: the encoder input's format and the
    // header of an array being sent.
    static constexpr size_t kMaxFormatExtension = 162;
    static constexpr size_t kFormatBufferSize = sizeof(WAVEFORMATEX) + kMaxFormatExtension;
    static constexpr size_t kHostTextSize = 1024;
    // ProfileNum of a format object that does not answer it.
    static constexpr LONG kUnansweredProfileNum = 39;

    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();

    HRESULT FinalConstruct();
    void FinalRelease();

    // What the timer thread calls (see CTimer).
    IAudioBroadcastServiceWMA3* TimerTarget();

    // IAudioBroadcastServiceWMA3
    ZEM_AUDIO_BROADCAST_SERVICE_MEMBERS(ZEM_DECLARE_AUDIO_BROADCAST_SERVICE_MEMBER)

protected:
    CAudioBroadcastServiceWMA3() = default;
    ~CAudioBroadcastServiceWMA3() = default;

private:
    HRESULT ReportFailure(HRESULT code) const;
    HRESULT ReportFailure(HRESULT code, const OLECHAR* message) const;
    HRESULT LoadRuntime();
    HRESULT CreateRuntimeObjects();
    void ReadHostNames();
    // Step 8 of Start: the writer's audio input takes PCM in the format it offers.
    HRESULT ConfigureEncoderInput();
    HRESULT WriteAudio(const BYTE* data, LONG dataLength);
    void ResetRecord() noexcept;

    const WAVEFORMATEX& InputFormat() const noexcept { return *reinterpret_cast<const WAVEFORMATEX*>(inputFormat_); }

    // Members in the order the class's description gives them.
    zem::atl::ComPtr<IZemAudioCompress3> converter_;
    zem::atl::ComPtr<IWMWriter> writer_;
    zem::atl::ComPtr<IWMWriterAdvanced> writerAdvanced_;
    zem::atl::ComPtr<IWMProfileManager> profileManager_;
    zem::atl::ComPtr<IWMWriterNetworkSink> networkSink_;
    // The record AudioInfo shows, VariantTypeRangeMode and the AudioInfo object itself.
    zem::AudioInfoOwner info_;
    zem::AudioInfoRecord& record_ = info_.Record();
    zem::atl::Bstr hostUrl_;
    char hostAddress_[kHostTextSize] = {};
    char hostName_[kHostTextSize] = {};
    LONG hostPort_ = 0;
    SHORT status_ = kStatusIdle;
    DWORD audioInputNumber_ = 0;
    alignas(8) BYTE inputFormat_[kFormatBufferSize] = {};
    zem::runtime::LoadedModule runtimeModule_;
    // The timer thread's way in.
    zem::atl::ComPtr<zem::atl::ComObject<zem::broadcast::CTimerTarget>> timerTarget_;
};
