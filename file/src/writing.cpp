// CreateFile and WriteFile: encoding PCM arrays into a new WMA file. Arrays in the
// input's format go to the writer with one copy; others pass through the converter.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/channels.h"
#include "common/errors.h"
#include "file/audio_file_wma3.h"
#include "runtime/writer_input.h"
#include "atl/hresult_propagation.h"

using zem::atl::ComPtr;
using zem::atl::SafeArrayDataLock;
using zem::atl::SafeArrayPtr;

// Prepares a new file without starting the writer. The steps run in order: close any open file,
// name the output, copy the writer's audio input format into formatBuffer_, reset the counters and
// aim the converter at that format. BeginWriting waits for the first WriteFile, because a
// converted array may still replace the format header.
HRESULT CAudioFileWMA3::CreateFile(BSTR FileName) try {
    if (status_ != kStatusClosed) CloseOpenFile();
    if (FAILED(writer_->SetOutputFilename(FileName))) return ReportFailure(zem::ZEM_E_FILE_ACCESS);

    zem::runtime::WriterAudioInput input;
    if (zem::runtime::FindWriterAudioInput(writer_.get(), kFormatBufferSize, input) !=
        zem::runtime::WriterInputFailure::None)
        return ReportFailure(zem::ZEM_E_CODEC);
    // Clears the whole buffer first, since a shorter format than the previous one would leave old
    // bytes behind it.
    std::fill(std::begin(formatBuffer_), std::end(formatBuffer_), BYTE{0});
    std::memcpy(formatBuffer_, input.waveFormat.data(), input.waveFormat.size());
    writerInputNumber_ = input.number;

    const WAVEFORMATEX& wave = Format();
    record_.ChannelsMask = 0;
    // The tag alone does not prove that the mask field is present, so the size is checked before
    // the cast.
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && input.waveFormat.size() >= sizeof(WAVEFORMATEXTENSIBLE)) {
        auto* extensible = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(formatBuffer_);
        // The normalized mask goes back into the buffer, so the media type set later and the
        // converter's target carry the same one.
        extensible->dwChannelMask = zem::NormalizeChannelsMask(wave.nChannels, extensible->dwChannelMask);
        record_.ChannelsMask = extensible->dwChannelMask;
    }
    record_.SampleRate = static_cast<LONG>(wave.nSamplesPerSec);
    record_.Channels = wave.nChannels;
    record_.SampleSize = wave.wBitsPerSample;
    record_.FormatTag = WAVE_FORMAT_WMAUDIO3;
    // Bytes per frame: 16-bit stereo gives 16 / 8 * 2 = 4.
    record_.BlockAlign = (record_.SampleSize / 8) * record_.Channels;
    record_.CompressRate = 1.0;
    record_.Duration = 0.0;
    record_.Samples = 0;
    record_.Size = 0;
    record_.Position = 0;
    timePosition_ = 0;
    samplePosition_ = 0;
    // A header kept from an earlier file would make DrainConverter end a stream this file never
    // began.
    convertedSourceHeader_.clear();
    status_ = kStatusCreated;

    if (wave.wFormatTag == WAVE_FORMAT_PCM)
        converter_->SetTargetFormat(record_.SampleRate, record_.Channels, record_.SampleSize, 0);
    else if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        converter_->SetTargetFormat(record_.SampleRate, record_.Channels, record_.SampleSize,
                                    static_cast<LONG>(record_.ChannelsMask));
    converter_->SetConversionMode(20);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::WriteFile(SAFEARRAY** Array) try {
    if (status_ != kStatusCreated && status_ != kStatusWriting) return ReportFailure(zem::ZEM_E_INVALID_OPERATION);
    const HRESULT kCodec = zem::ZEM_E_CODEC;

    // Only a one-dimensional byte array describes its own length in bytes.
    SAFEARRAY* source = Array ? *Array : nullptr;
    LONG upper = -1;
    if (!source || SafeArrayGetDim(source) != 1 || SafeArrayGetElemsize(source) != 1 ||
        FAILED(SafeArrayGetUBound(source, 1, &upper)))
        return ReportFailure(kCodec);
    // Counts bytes as if the lower bound were 0. A 100-byte vector based at 1 has upper bound 100,
    // giving n = 101, and the size check after locking refuses it.
    const int64_t n = int64_t{upper} + 1;
    if (n < static_cast<int64_t>(sizeof(WAVEFORMATEX))) return ReportFailure(kCodec);

    SafeArrayDataLock sourceData;
    if (FAILED(sourceData.Acquire(source)) || sourceData.size_bytes() < static_cast<size_t>(n))
        return ReportFailure(kCodec);
    WAVEFORMATEX header;
    std::memcpy(&header, sourceData.data(), sizeof header);
    // The extension length comes from the caller's data: cbSize 22 makes the header 18 + 22 = 40
    // bytes, so a 30-byte array claiming it is refused.
    const size_t headerSize = sizeof header + header.cbSize;
    if (static_cast<size_t>(n) < headerSize) return ReportFailure(kCodec);

    std::span<const uint8_t> data;
    // These outlive the branch because data may point into the converted array until WriteToWriter
    // has copied it. The lock is declared after the array, so it is released first.
    SafeArrayPtr converted;
    SafeArrayDataLock convertedData;
    bool refused = false;
    const bool asItIs = (header.wFormatTag == WAVE_FORMAT_PCM || header.wFormatTag == WAVE_FORMAT_EXTENSIBLE) &&
                        static_cast<LONG>(header.nSamplesPerSec) == record_.SampleRate &&
                        header.nChannels == record_.Channels && header.wBitsPerSample == Format().wBitsPerSample;
    if (asItIs) {
        data = sourceData.bytes().subspan(headerSize, static_cast<size_t>(n) - headerSize);
    } else if (converter_->ConvertArray(Array, converted.put()) != S_OK || !converted) {
        refused = true;
    } else {
        // Copied because DrainConverter needs the source header after this call, when the caller's
        // array is no longer locked.
        const auto headerBytes = sourceData.bytes().first(headerSize);
        convertedSourceHeader_.assign(headerBytes.begin(), headerBytes.end());
        WAVEFORMATEX convertedHeader;
        if (FAILED(convertedData.Acquire(converted.get())) || convertedData.size_bytes() < sizeof convertedHeader)
            return ReportFailure(kCodec);
        std::memcpy(&convertedHeader, convertedData.data(), sizeof convertedHeader);
        const size_t convertedHeaderSize = sizeof convertedHeader + convertedHeader.cbSize;
        // The first test keeps the header inside the converted array, the second keeps the copy
        // inside formatBuffer_.
        if (convertedHeaderSize > convertedData.size_bytes() || convertedHeaderSize > kFormatBufferSize)
            return ReportFailure(kCodec);
        std::memcpy(formatBuffer_, convertedData.data(), convertedHeaderSize);
        data = convertedData.bytes().subspan(convertedHeaderSize);
    }

    // Runs once per file, even when the first array was refused; the type then describes the
    // format CreateFile stored. The input type has to be set before BeginWriting. The status
    // changes only after every call succeeds, so a failed start is tried again on the next
    // WriteFile.
    if (status_ == kStatusCreated) {
        ComPtr<IWMInputMediaProps> props;
        WM_MEDIA_TYPE type{WMMEDIATYPE_Audio,
                           WMMEDIASUBTYPE_PCM,
                           TRUE,
                           FALSE,
                           static_cast<ULONG>(record_.SampleSize / 8),
                           WMFORMAT_WaveFormatEx,
                           nullptr,
                           static_cast<ULONG>(FormatHeaderSize()),
                           formatBuffer_};
        if (FAILED(writer_->GetInputProps(writerInputNumber_, props.put())) || !props ||
            FAILED(props->SetMediaType(&type)) || FAILED(writer_->SetInputProps(writerInputNumber_, props.get())) ||
            FAILED(writer_->BeginWriting()))
            return ReportFailure(kCodec);
        status_ = kStatusWriting;
    }

    // Audio the converter would not take is lost to the file: the host must know.
    if (refused) return ReportFailure(kCodec);
    return WriteToWriter(data);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::WriteToWriter(std::span<const BYTE> data) try {
    const HRESULT kCodec = zem::ZEM_E_CODEC;
    // A header without PCM is valid and writes nothing.
    if (data.empty()) return S_OK;
    const LONG bytesPerSample = record_.SampleSize / 8;
    if (bytesPerSample <= 0 || record_.Channels <= 0 || record_.SampleRate <= 0) return ReportFailure(kCodec);
    // The writer takes a DWORD length, which the cast below would otherwise truncate.
    if (data.size() > 0xFFFFFFFFu) return ReportFailure(kCodec);
    ComPtr<INSSBuffer> sample;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    const auto dataLength = static_cast<DWORD>(data.size());
    if (FAILED(writer_->AllocateSample(dataLength, sample.put())) || !sample ||
        FAILED(sample->GetBufferAndLength(&bytes, &length)) || length != dataLength)
        return ReportFailure(kCodec);
    std::memcpy(bytes, data.data(), data.size());

    // Stamps come from the running frame count, so that no rounding adds up.
    const LONGLONG frames = static_cast<LONGLONG>(data.size()) / bytesPerSample / record_.Channels;
    record_.Samples += frames;
    // The new frames are already counted, so this is the end of the buffer. At 44100 Hz, two
    // buffers of 1000 frames give 22 and then 45 ms, where adding rounded lengths would give 44.
    // The stamp is in 100 ns units, hence the factor 10000.
    const LONGLONG endMs = record_.Samples * 1000 / record_.SampleRate;
    record_.Duration = static_cast<double>(endMs);
    if (FAILED(writer_->WriteSample(writerInputNumber_, static_cast<QWORD>(endMs) * 10000, 0, sample.get())))
        return ReportFailure(kCodec);
    return S_OK;
} ZEM_CATCH_RETURN()

bool CAudioFileWMA3::DrainConverter() try {
    if (convertedSourceHeader_.empty()) return true;
    // An array of the same format without frames ends the converter's stream; what comes
    // back is the tail its resampler held.
    SafeArrayPtr end = zem::atl::MakeByteVector(convertedSourceHeader_);
    // Cleared before converting, so a second call cannot end the stream twice, even if this one
    // fails.
    convertedSourceHeader_.clear();
    SafeArrayPtr tail;
    SAFEARRAY* endArray = end.get();
    if (converter_->ConvertArray(&endArray, tail.put()) != S_OK || !tail) return false;
    SafeArrayDataLock tailData;
    if (FAILED(tailData.Acquire(tail.get())) || tailData.size_bytes() < sizeof(WAVEFORMATEX)) return false;
    WAVEFORMATEX header;
    std::memcpy(&header, tailData.data(), sizeof header);
    const size_t headerSize = sizeof header + header.cbSize;
    if (headerSize > tailData.size_bytes()) return false;
    return SUCCEEDED(WriteToWriter(tailData.bytes().subspan(headerSize)));
} catch (...) {
    return false;
}
