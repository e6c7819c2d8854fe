// SetFormat: the broadcast's output profile; and the encoder input that Start sets up from it.
#include <cstring>
#include <vector>

#include "broadcast/audio_broadcast_service_wma3.h"
#include "common/errors.h"
#include "runtime/stream_label.h"
#include "runtime/writer_input.h"

using zem::atl::Bstr;
using zem::atl::ComPtr;
using zem::runtime::WriterInputFailure;

HRESULT CAudioBroadcastServiceWMA3::SetFormat(IAudioFormatWMA* Format) try {
    if (status_ != kStatusIdle) return ReportFailure(zem::ZEM_E_BUSY);
    if (!Format) return S_OK;

    // What the format object does not answer keeps the value it started with.
    Bstr profilesFile, profileName, profileData;
    LONG profileNum = kUnansweredProfileNum;
    Format->get_ProfilesFile(profilesFile.put());
    Format->get_ProfileNum(&profileNum);
    Format->get_ProfileName(profileName.put());
    Format->get_ProfileData(profileData.put());
    // The format object numbers its profiles from 0; a negative number chooses none.
    if (profileNum < 0) return S_OK;

    // Profile text the runtime cannot load changes nothing: the writer keeps the profile it had.
    ComPtr<IWMProfile> profile;
    if (!profileData.get() || FAILED(profileManager_->LoadProfileByData(profileData.get(), profile.put())) || !profile)
        return ReportFailure(zem::ZEM_E_CODEC);
    writer_->SetProfile(profile.get());

    zem::runtime::WriterAudioInput input;
    switch (zem::runtime::FindWriterAudioInput(writer_.get(), kFormatBufferSize, input)) {
    case WriterInputFailure::None: break;
    case WriterInputFailure::NoAudio: return ReportFailure(zem::ZEM_E_UNEXPECTED);
    default: return ReportFailure(zem::ZEM_E_CODEC);
    }
    input.props.Reset();
    WAVEFORMATEX wave;
    std::memcpy(&wave, input.waveFormat.data(), sizeof wave);
    record_.SampleRate = static_cast<LONG>(wave.nSamplesPerSec);
    record_.Channels = wave.nChannels;
    record_.SampleSize = wave.wBitsPerSample;
    record_.ChannelsMask = 0;
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && input.waveFormat.size() >= sizeof(WAVEFORMATEXTENSIBLE)) {
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, input.waveFormat.data(), sizeof extensible);
        record_.ChannelsMask = extensible.dwChannelMask;
    }

    ComPtr<IWMStreamConfig> stream;
    if (FAILED(profile->GetStream(0, stream.put())) || !stream) return ReportFailure(zem::ZEM_E_CODEC);
    auto label = zem::runtime::ReadStreamLabel(stream.get());
    if (label.kbps) record_.Bitrate = *label.kbps;
    if (label.name.get()) info_.SetStreamName(label.name.Detach());
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::ConfigureEncoderInput() {
    zem::runtime::WriterAudioInput input;
    // A format longer than the input buffer takes is refused like a failing call.
    if (zem::runtime::FindWriterAudioInput(writer_.get(), kFormatBufferSize, input) != WriterInputFailure::None)
        return ReportFailure(zem::ZEM_E_CODEC);
    audioInputNumber_ = input.number;
    std::memset(inputFormat_, 0, sizeof inputFormat_);
    std::memcpy(inputFormat_, input.waveFormat.data(), input.waveFormat.size());

    const WAVEFORMATEX& wave = InputFormat();
    WM_MEDIA_TYPE type{WMMEDIATYPE_Audio,
                       WMMEDIASUBTYPE_PCM,
                       TRUE,
                       FALSE,
                       static_cast<ULONG>(wave.wBitsPerSample / 8),
                       WMFORMAT_WaveFormatEx,
                       nullptr,
                       static_cast<ULONG>(sizeof(WAVEFORMATEX) + wave.cbSize),
                       inputFormat_};
    if (FAILED(input.props->SetMediaType(&type)) || FAILED(writer_->SetInputProps(audioInputNumber_, input.props.get())))
        return ReportFailure(zem::ZEM_E_CODEC);
    return S_OK;
}
