// IWMSyncReader over the ASF reader and the codecs: one output per stream of the
// file, or per group of mutually exclusive streams (stream_choice.h); audio
// outputs deliver PCM decoded on demand, one sample per decoded media object, so
// memory stays the same whatever the file's length. An audio stream no decoder
// reads is still an output, of its compressed samples only.
//
// Positions are exact: the frames delivered after SetRange(start) begin with
// frame floor(start * rate / 10^7) of the decode from the start, and their bytes
// are those of that decode. Where a decoder restarted in mid-stream gives the
// same samples (restart_exactness.h), SetRange restarts it a little before the
// target, found through the Simple Index or a packet search, and drops what
// comes before; otherwise it decodes from the start (or on from where it is).
// Streams whose decoder fills bands with noise from its running state restart
// too, and differ from the decode from the start only in that noise, unless the
// output's "ZemExactNoiseAfterSeek" setting asks for the decode from the start.
//
// A seekable stream read alone is decoded ahead on worker threads (decode_ahead.h), with the
// bytes of the decode described above; the output's "ZemDecodeWorkers" setting (a DWORD, 1 to
// 8; 1 decodes on the calling thread only) says how many, by default ZEM_DECODE_JOBS or the
// processor count, at most 8. Streams whose decoder does not restart exactly in mid-stream
// (noise-filled WMA 1/2 included) are decoded on the calling thread.
//
// The reader also answers IWMHeaderInfo(2,3) and IWMProfile for the opened file.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "atl/atl.h"
#include "reader/audio_stream.h"
#include "reader/decode_ahead.h"
#include "header/header_info.h"
#include "profile_manager/media_type.h"
#include "profile_manager/profile_object.h"
#include "wmf/wmsdk.h"
#include "zem/asf/file_reader.h"

namespace zem::wmf {

class SyncReader : public zem::atl::ObjectRoot,
                   public IWMSyncReader,
                   public HeaderInfoMethods<SyncReader>,
                   public ProfileMethods,
                   public IWmfProfileModel {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(IWMSyncReader** out);

    HeaderInfoModel* HeaderModel() { return file_ ? &headerInfo_ : nullptr; }

    // IWMSyncReader
    HRESULT STDMETHODCALLTYPE Open(const WCHAR* fileName) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE SetRange(QWORD startTime, LONGLONG duration) override;
    // Frames are video frames: an audio reader refuses.
    HRESULT STDMETHODCALLTYPE SetRangeByFrame(WORD streamNumber, QWORD frameNumber, LONGLONG framesToRead) override;
    HRESULT STDMETHODCALLTYPE GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                                            QWORD* duration, DWORD* flags, DWORD* outputNumber,
                                            WORD* streamNumberOut) override;
    HRESULT STDMETHODCALLTYPE SetStreamsSelected(WORD count, WORD* streamNumbers,
                                                 WMT_STREAM_SELECTION* selections) override;
    HRESULT STDMETHODCALLTYPE GetStreamSelected(WORD streamNumber, WMT_STREAM_SELECTION* selection) override;
    HRESULT STDMETHODCALLTYPE SetReadStreamSamples(WORD streamNumber, BOOL compressed) override;
    HRESULT STDMETHODCALLTYPE GetReadStreamSamples(WORD streamNumber, BOOL* compressed) override;
    HRESULT STDMETHODCALLTYPE GetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type,
                                               BYTE* value, WORD* length) override;
    HRESULT STDMETHODCALLTYPE SetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                               const BYTE* value, WORD length) override;
    HRESULT STDMETHODCALLTYPE GetOutputCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetOutputProps(DWORD outputNumber, IWMOutputMediaProps** props) override;
    HRESULT STDMETHODCALLTYPE SetOutputProps(DWORD outputNumber, IWMOutputMediaProps* props) override;
    HRESULT STDMETHODCALLTYPE GetOutputFormatCount(DWORD outputNumber, DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetOutputFormat(DWORD outputNumber, DWORD formatNumber,
                                              IWMOutputMediaProps** props) override;
    HRESULT STDMETHODCALLTYPE GetOutputNumberForStream(WORD streamNumber, DWORD* outputNumber) override;
    HRESULT STDMETHODCALLTYPE GetStreamNumberForOutput(DWORD outputNumber, WORD* streamNumber) override;
    HRESULT STDMETHODCALLTYPE GetMaxOutputSampleSize(DWORD outputNumber, DWORD* maximum) override;
    HRESULT STDMETHODCALLTYPE GetMaxStreamSampleSize(WORD streamNumber, DWORD* maximum) override;
    HRESULT STDMETHODCALLTYPE OpenStream(IStream* stream) override;

    // IWMProfile: the opened file's profile, read-only (ProfileMethods).
    const zem::profile::Profile& STDMETHODCALLTYPE Model() noexcept override { return fileProfile_; }

private:
    struct Output {
        uint8_t streamNumber = 0;      // the stream delivered
        std::vector<uint8_t> members;  // the streams this output stands for (a mutual exclusion group)
        const zem::asf::StreamProperties* properties = nullptr;  // in the reader's header
        std::unique_ptr<AudioStream> audio;                      // null for streams that are not audio
        bool selected = true;
        bool compressed = false;
        bool discrete = false;
        bool exactNoise = false;  // seeks in noise-filled streams decode from the start
        uint32_t decodeWorkers = 1;
        int64_t skipTo = 0;     // frames before this one are not delivered
        int64_t endFrame = -1;  // frames from this one on are not delivered (-1: to the end)
        bool decoded() const { return audio && !compressed; }
    };
    struct Ready {
        size_t output = 0;
        DecodedChunk chunk;  // for compressed samples: firstFrame is the object's time in 100 ns
        bool raw = false;
        std::vector<uint8_t> objectBytes;  // compressed samples: the media object's bytes
        bool pooled = false;               // decoded ahead: its buffer goes back to the workers' pool
    };

    // The output that stands for a stream (for a mutually exclusive stream, its group's).
    Output* outputFor(uint8_t streamNumber);
    MediaType deliveredType(const Output& output) const;
    bool hasChunkFor(const Output& output) const;
    size_t indexOf(const Output& output) const { return static_cast<size_t>(&output - outputs_.data()); }

    // Starts every selected stream again at the first packet.
    HRESULT rewind();
    HRESULT seekDecoded(Output& output, uint64_t start100ns, int64_t target);
    HRESULT decodeFromStartTo(Output& output, int64_t target);
    // The output's flag that a BOOL output setting of that name sets, or null.
    static bool Output::*settingFlag(LPCWSTR name);
    void applyStreamFilter();
    // The runtime's log says what damaged data cost, once for each new damage met.
    void reportDamage();
    // Reads the next media object into the queue; false at the end of the data.
    bool pump();
    void clearQueue() { ready_.clear(); }
    // Hands the decoding of the one output read to worker threads, from where the reader stands.
    void startAhead();
    void stopAhead() {
        ahead_.reset();
        pendingAhead_.reset();
    }
    // The workers stopped (or must): the reader decodes on by itself from the first frame not
    // yet delivered, as the decode they stood in for would.
    HRESULT fallBackToSerial();

    std::optional<zem::asf::FileReader> file_;
    HeaderInfoModel headerInfo_;
    zem::profile::Profile fileProfile_;
    std::vector<Output> outputs_;
    std::deque<Ready> ready_;
    bool ended_ = false;
    bool discontinuity_ = true;
    bool decoderMissing_ = false;  // a media object came that no decoder could be had for
    std::string path_;
    uint64_t reportedDamage_ = 0;  // damaged packets the log has been told of
    // Where the decode of the output read alone began: the stream's start, or a restart at aheadPacket_.
    bool aheadFromStart_ = true;
    uint64_t aheadPacket_ = 0;
    // Planned at positioning, started by the first read, so that a file only opened costs no threads.
    std::optional<AheadPlan> pendingAhead_;
    bool aheadRan_ = false;  // workers decoded since the last rewind: the reader's own decoder stands still
    std::shared_ptr<PcmPool> pcmPool_;  // room for the decoders ahead, shared with the samples they fill
    std::unique_ptr<DecodeAhead> ahead_;  // last: its threads end before the rest goes
};

}  // namespace zem::wmf
