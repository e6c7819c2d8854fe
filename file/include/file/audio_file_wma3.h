// AudioFileWMA3: decodes a WMA/ASF file to PCM arrays of any number of frames, with seeks by byte,
// millisecond or sample frame, and encodes PCM arrays into a new WMA file. The media runtime does
// the coding; this class turns its sample-by-sample output into reads of exactly the requested
// size and keeps the positions that the host sees through its AudioInfo object.
#pragma once

#include <span>
#include <vector>

#include <cstdint>
#include <span>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "common/audio_info_owner.h"
#include "file/carry_over_buffer.h"
#include "runtime/converter.h"
#include "runtime/module.h"
#include "wmf/wmsdk.h"

class CAudioFileWMA3 : public zem::atl::ObjectRoot,
                       public zem::atl::IDispatchImpl<IAudioFileWMA3, &IID_IAudioFileWMA3, &LIBID_ZemAudioFileWMA3Lib>,
                       public zem::atl::ISupportErrorInfoImpl<&IID_IAudioFileWMA3>,
                       public zem::atl::IObjectWithSiteImpl<CAudioFileWMA3> {
public:
    // Values of Status.
    static constexpr LONG kStatusClosed = 0;
    static constexpr LONG kStatusReading = 1;
    static constexpr LONG kStatusWriting = 2;
    static constexpr LONG kStatusCreated = 5;

    static constexpr LONG kDefaultFileShareMode = 112;
    static constexpr LONG kDefaultFileReadMode = 1;
    // The converter may live in any kind of server.
    static constexpr DWORD kConverterClassContext =
        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    // WAVEFORMATEX plus the longest extension a delivered or accepted format may carry.
    static constexpr size_t kFormatBufferSize = 184;

    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();

    HRESULT FinalConstruct();
    void FinalRelease();

    // IAudioFileWMA3
    HRESULT STDMETHODCALLTYPE OpenFile(BSTR FileName) override;
    HRESULT STDMETHODCALLTYPE CreateFile(BSTR FileName) override;
    HRESULT STDMETHODCALLTYPE CloseFile() override;
    HRESULT STDMETHODCALLTYPE WriteFile(SAFEARRAY** Array) override;
    HRESULT STDMETHODCALLTYPE ReadFile(LONG Size, SAFEARRAY** Array) override;
    HRESULT STDMETHODCALLTYPE SeekFile(VARIANT Position, LONG Origin, VARIANT* CurrentPosition) override;
    HRESULT STDMETHODCALLTYPE SeekFileToMs(VARIANT Time, LONG Origin, VARIANT* CurrentTime) override;
    HRESULT STDMETHODCALLTYPE SeekFileToSample(VARIANT Sample, LONG Origin, VARIANT* CurrentSample) override;
    HRESULT STDMETHODCALLTYPE get_Status(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE get_AudioInfo(IAudioInfo** pVal) override;
    HRESULT STDMETHODCALLTYPE SetFormat(IAudioFormatWMA* Format) override;
    HRESULT STDMETHODCALLTYPE get_FileShareMode(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_FileShareMode(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_FileReadMode(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_FileReadMode(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE get_VariantTypeRangeMode(LONG* pVal) override;
    HRESULT STDMETHODCALLTYPE put_VariantTypeRangeMode(LONG newVal) override;
    HRESULT STDMETHODCALLTYPE SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) override;
    HRESULT STDMETHODCALLTYPE GetAdditionalParam(BSTR ParamName, VARIANT* ParamValue) override;

protected:
    CAudioFileWMA3() = default;
    ~CAudioFileWMA3() = default;

private:
    HRESULT ReportFailure(HRESULT code) const;
    HRESULT LoadRuntime();

    // The steps of OpenFile after the reader holds the file; any failure leaves the reader to be closed.
    HRESULT ReadHeaderAttributes(QWORD* duration, QWORD* fileSize, bool* isProtected);
    HRESULT ChooseAudioOutput();
    HRESULT ReadProfile(DWORD* bitsPerSecond);
    void FillRecordAfterOpening(QWORD duration, QWORD fileSize, DWORD bitsPerSecond);

    // Ends a read or a write and resets the lengths and positions; Status must not be 0.
    // false when a file being written could not be finished
    bool CloseOpenFile();
    void DiscardCarryOver() noexcept { carryOver_.Free(); }
    // Hands PCM in the writer's input format to the writer, stamped from the running frame count.
    HRESULT WriteToWriter(std::span<const BYTE> data);
    // At the end of a write: what the converter still holds of a stream it resampled goes
    // into the file. false when it could not be written.
    bool DrainConverter();
    // ReadFile beyond what the carry-over holds, and every refusal and failure of ReadFile.
    HRESULT ReadThroughRuntime(LONG Size, SAFEARRAY** Array);
    // After a range that starts at or before `target`: reads and drops the frames before it.
    HRESULT SkipToFrame(LONGLONG target);

    const WAVEFORMATEX& Format() const noexcept { return *reinterpret_cast<const WAVEFORMATEX*>(formatBuffer_); }
    size_t FormatHeaderSize() const noexcept { return sizeof(WAVEFORMATEX) + Format().cbSize; }
    // Position follows the frames handed out since the last sample seek.
    void UpdatePositionFromSamples() noexcept;
    // The same after `frames` more were handed out, without a division per read while the
    // product Size x sample position stays in range.
    void AdvancePositionBy(ULONG frames) noexcept;

    // Members in the order the class's description gives them.
    LONG fileShareMode_ = kDefaultFileShareMode;
    LONG fileReadMode_ = kDefaultFileReadMode;
    LONG status_ = kStatusClosed;
    zem::atl::ComPtr<IWMWriter> writer_;
    zem::atl::ComPtr<IWMProfileManager> profileManager_;
    zem::atl::ComPtr<IWMSyncReader> reader_;
    alignas(8) BYTE formatBuffer_[kFormatBufferSize] = {};
    LONGLONG samplePosition_ = 0;
    LONGLONG timePosition_ = 0;
    DWORD writerInputNumber_ = 0;
    WORD readerStreamNumber_ = 0;
    zem::file::CarryOverBuffer carryOver_;
    // Size x samplePosition_ and its remainder by Samples, for the values of the record they
    // were taken with (any other value of the three makes the next read recompute them).
    struct PositionSteps {
        bool valid = false;
        LONGLONG size = 0, samples = 0, position = 0;
        LONGLONG product = 0, remainder = 0;
    } positionSteps_;
    // The record AudioInfo shows, VariantTypeRangeMode and the AudioInfo object itself.
    zem::AudioInfoOwner info_;
    zem::AudioInfoRecord& record_ = info_.Record();
    zem::atl::ComPtr<IZemAudioCompress3> converter_;
    // The format header of the last array that went through the converter while writing;
    // empty when none did since the file was created.
    std::vector<BYTE> convertedSourceHeader_;
    zem::runtime::LoadedModule runtimeModule_;
};
