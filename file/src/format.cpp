// SetFormat: the output profile for the next file to be written, and what it asks
// of the PCM the host will deliver.
#include <cstring>
#include <vector>

#include "common/channels.h"
#include "common/errors.h"
#include "file/audio_file_wma3.h"
#include "runtime/stream_label.h"
#include "runtime/writer_input.h"
#include "atl/hresult_propagation.h"

using zem::atl::Bstr;
using zem::atl::ComPtr;

HRESULT CAudioFileWMA3::SetFormat(IAudioFormatWMA* Format) try {
    if (status_ != kStatusClosed) return ReportFailure(zem::ZEM_E_BUSY);
    if (!Format) return S_OK;

    // What the format object does not answer keeps the value it started with.
    Bstr profilesFile;
    LONG profileNum = -1;
    Bstr profileData;
    Format->get_ProfilesFile(profilesFile.put());
    Format->get_ProfileNum(&profileNum);
    Format->get_ProfileData(profileData.put());
    if (profileNum < 0) return S_OK;

    // A profile the runtime cannot load or encode is the host's to hear about,
    // before it delivers audio for a file that could never be written.
    ComPtr<IWMProfile> profile;
    if (!profileData.get() || FAILED(profileManager_->LoadProfileByData(profileData.get(), profile.put())) || !profile)
        return ReportFailure(zem::ZEM_E_CODEC);

    writer_->SetProfile(profile.get());

    zem::runtime::WriterAudioInput input;
    switch (zem::runtime::FindWriterAudioInput(writer_.get(), kFormatBufferSize, input)) {
    case zem::runtime::WriterInputFailure::None: break;
    case zem::runtime::WriterInputFailure::MediaType: return ReportFailure(zem::ZEM_E_CODEC);
    default: return ReportFailure(zem::ZEM_E_UNEXPECTED);
    }
    WAVEFORMATEX wave;
    std::memcpy(&wave, input.waveFormat.data(), sizeof wave);
    record_.SampleRate = static_cast<LONG>(wave.nSamplesPerSec);
    record_.Channels = wave.nChannels;
    record_.SampleSize = wave.wBitsPerSample;
    record_.ChannelsMask = 0;
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && input.waveFormat.size() >= sizeof(WAVEFORMATEXTENSIBLE)) {
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, input.waveFormat.data(), sizeof extensible);
        record_.ChannelsMask = zem::NormalizeChannelsMask(record_.Channels, extensible.dwChannelMask);
    }

    ComPtr<IWMStreamConfig> stream;
    if (FAILED(profile->GetStream(0, stream.put())) || !stream) return S_OK;
    auto label = zem::runtime::ReadStreamLabel(stream.get());
    if (label.kbps) record_.Bitrate = *label.kbps;
    if (label.name.get()) info_.SetStreamName(label.name.Detach());
    return S_OK;
} ZEM_CATCH_RETURN()
