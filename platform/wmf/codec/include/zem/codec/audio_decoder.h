// Decodes one audio stream of an ASF file to interleaved integer PCM.
//
// The PCM is what `ffmpeg -i FILE -f s16le -` prints for the stream, byte for byte
// and frame for frame: the same libavcodec decoder with the same parameters, and the
// same libswresample conversion that the command line inserts (its defaults: no
// dither). Streams whose format says more than 16 bits per sample come out as
// packed 24-bit, which is what `-f s24le` prints.
//
// Frame numbering. Every decoded frame has an index on the stream's timeline, where
// frame 0 is the first frame a decode from the stream's first packet yields (the
// frame numbering of the command line's output above). A new decoder numbers by
// counting, so it must be fed from the stream's first packet; that is exact.
//
// After reset() the count is gone and has to be recovered from packet times, which
// is where the codecs differ from the naive reading. A packet's output does not begin
// at its presentation time: it lags by a lead that depends on the encoder (measured:
// one 2048-frame WMA frame for Windows-encoded WMA 2 and WMA Pro, two frames for
// libavcodec-encoded WMA 1/2), so taking the packet time as the frame index, as the
// command line's time stamps do, is off by that lead. WMA Pro and Lossless packets
// carry frames on into the next packet, and their output begins at the carried frame
// (Pro) or at the previous packet's time (Lossless) rather than at their own time. The
// decoder learns the lead from the second productive packet it decodes from the start,
// and snaps recovered positions to the codec's frame length, which absorbs the
// millisecond rounding of ASF times.
//
// Measured after a reset (which starts a fresh libavcodec decoder): every packet's
// output is the same frames at the same position as in a decode from the start,
// except that the first packet(s) yield less or nothing (the frame that began in the
// previous packet is lost), and what the first productive packet yields is the tail of
// its usual output. So the decoder holds that first output until the next packet's time
// fixes its end, and hands both out together. Consequences for a caller that seeks:
// start at least two packets before the target; output held when the stream ends is
// dropped, since nothing places it. If reset() comes before the lead is learned,
// positions fall back to the packet time itself and DecodedAudio::exactPosition is false.
//
// The bytes after a reset equal those of the decode from the start, with one exception:
// WMA 1/2 streams that fill bands with noise draw it from a generator whose state is
// the whole decode so far, so those bands differ slightly (seen: at most 70 of 32767
// on a 32 kHz WMA 1 stream). A fresh decoder per reset at least makes every seek to
// the same place give the same bytes, which a flushed decoder would not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zem/base/uninitialised_allocator.h"
#include "zem/codec/codec_result.h"
#include "zem/base/wave_format.h"

namespace zem::codec {

struct DecodedAudio {
    base::UninitialisedBytes pcm;               // whole frames, outputFormat().blockAlign bytes each
    int64_t firstFrame = 0;     // timeline index of the first frame in pcm
    int64_t frames = 0;
    bool exactPosition = true;  // false when firstFrame is only the packet time

    void clear() {
        pcm.clear();
        firstFrame = 0;
        frames = 0;
        exactPosition = true;
    }
};

// The runtime makes decoders through the codec module (codec_module.h) and reaches them only
// through this object: every member a caller uses after create() is virtual.
class AudioDecoder {
public:
    // Largest media object accepted; a longer one is refused rather than copied.
    static constexpr size_t kMaxPacketBytes = 16u << 20;

    // `stream` is the ASF stream's wave format with its codec extra data. With
    // `maxOutputBits` 16 a deeper stream comes out as 16-bit too (`-f s16le`).
    static Result<std::unique_ptr<AudioDecoder>> create(const base::WaveFormat& stream, uint16_t maxOutputBits = 24);
    // What create(stream, maxOutputBits) will accept and hand out, for the formats where that is
    // known without the codec libraries (WMA 1/2 and 16-bit PCM, mono or stereo); empty
    // otherwise, and for a format the decoder would refuse.
    static std::optional<base::WaveFormat> outputFormatFor(const base::WaveFormat& stream, uint16_t maxOutputBits = 24);
    virtual ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The PCM handed out: 16-bit, or 24-bit packed where the stream carries more;
    // WAVE_FORMAT_EXTENSIBLE with the speaker mask above two channels.
    virtual const base::WaveFormat& outputFormat() const;
    // Frames per codec frame, as far as it is known before decoding (0 if not).
    virtual uint32_t codecFrameLength() const;

    // Feeds one whole media object; `out` is replaced by what it yields (possibly
    // nothing). On corrupt data the error is returned and `out` keeps what the
    // packet did yield before it; the decoder stays usable.
    virtual Status decode(std::span<const uint8_t> mediaObject, int64_t presentationTime100ns, DecodedAudio& out);
    // End of stream: hands out what the decoder still holds. Call reset() before
    // feeding packets again.
    virtual Status flush(DecodedAudio& out);
    // Before feeding packets from another place in the stream (also after flush()).
    // Fails only when a fresh decoder cannot be had; the old one is then flushed.
    virtual Status reset();

private:
    struct State;
    explicit AudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zem::codec
