/*
 * Reads samples out of an ASF file through a queue, ready_, that GetNextSample drains and pump()
 * refills. Open plans the outputs and builds their decoders on local data, and only then moves the
 * file into file_, whose presence marks the reader as open. pump() takes decoded chunks from the
 * worker threads in ahead_ when there are some, and otherwise reads media objects from file_ and
 * decodes them or queues them raw. Ranges are not pump()'s concern: GetNextSample trims chunks to
 * the output's skipTo and endFrame. Queue items name their output by its index and
 * Output::properties points into file_'s header, so outputs_ must keep its order while the file is
 * open.
 */
#include "reader/sync_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "profile_manager/media_props.h"
#include "reader/frame_time.h"
#include "reader/packet_locator.h"
#include "reader/stream_choice.h"
#include "module/diagnostics.h"
#include "module/rewrite_journal.h"
#include "module/runtime_support.h"
#include "module/sample_buffer.h"
#include "zem/asf/guids.h"
#include "zem/asf/utf16.h"
#include "zem/profile/media_types.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

// Both JPEG stream types fold into the image type. A type not listed is passed on as its own GUID
// rather than refused, so profileOfHeader and deliveredType get an answer for any stream.
zem::base::Guid majorTypeOf(const zem::asf::Guid& streamType) {
    namespace g = zem::asf::guids;
    if (streamType == g::kAudioMedia) return zem::profile::kMajorTypeAudio;
    if (streamType == g::kVideoMedia) return zem::profile::kMajorTypeVideo;
    if (streamType == g::kCommandMedia) return zem::profile::kMajorTypeScript;
    if (streamType == g::kJfifMedia || streamType == g::kDegradableJpegMedia) return zem::profile::kMajorTypeImage;
    if (streamType == g::kFileTransferMedia) return zem::profile::kMajorTypeFileTransfer;
    return toProfileGuid(toGuid(streamType));
}

// Only an audio stream with a readable wave format gets a subtype, a sample size and a waveFormat;
// any other stream is described by its number, major type and bit rate alone.
zem::profile::Profile profileOfHeader(const zem::asf::Header& header) {
    zem::profile::Profile profile;
    for (const zem::asf::StreamProperties* stream : header.streams()) {
        zem::profile::StreamConfig config;
        config.number = stream->streamNumber();
        config.majorType = majorTypeOf(stream->streamType);
        config.bitrate = StreamBitrate(header, *stream);
        if (auto wave = stream->waveFormat(); wave && stream->isAudio()) {
            config.subtype = zem::profile::subtypeForFormatTag(wave->formatTag);
            config.fixedSizeSamples = true;
            // The sample size is that of one compressed block, not of a PCM frame.
            config.sampleSize = wave->blockAlign;
            config.waveFormat = zem::profile::WaveFormat{wave->formatTag,     wave->channels,
                                                         wave->samplesPerSec, wave->avgBytesPerSec,
                                                         wave->blockAlign,    wave->bitsPerSample,
                                                         wave->extraData};
        }
        profile.streams.push_back(std::move(config));
    }
    for (const zem::asf::MutualExclusion* exclusion : header.mutualExclusions()) {
        zem::profile::MutualExclusion model;
        model.type = toProfileGuid(toGuid(exclusion->exclusionType));
        // A stream number takes seven bits, and what stands above them in the 16-bit field is
        // dropped: 0x0102 becomes 2.
        for (uint16_t number : exclusion->streamNumbers) model.streams.push_back(number & 0x7F);
        profile.mutualExclusions.push_back(std::move(model));
    }
    return profile;
}

// ZEM_DECODE_JOBS where it is a count, otherwise the processors; at most DecodeAhead::kMaxWorkers.
uint32_t defaultDecodeWorkers() {
    uint32_t count = 0;
    if (const char* text = std::getenv("ZEM_DECODE_JOBS"); text && *text) {
        const char* end = text + std::strlen(text);
        // The whole text must be digits. "4x" stops at the x and "-1" at once, so both fall back
        // to the processor count; a number too big for 32 bits is read to its end but leaves count
        // at 0, with the same result.
        if (std::from_chars(text, end, count).ptr != end) count = 0;
    }
    if (count == 0) count = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count cannot be told; the lower bound turns
    // that into one worker.
    return std::clamp<uint32_t>(count, 1, DecodeAhead::kMaxWorkers);
}

}  // namespace

std::span<const InterfaceEntry> SyncReader::InterfaceTable() {
    // Static, because the span returned refers to it after the call. The three header interfaces
    // are reached through HeaderInfoMethods<SyncReader>, the base that the class derives from in
    // their place.
    static const std::array<InterfaceEntry, 6> table{
        InterfaceOf<SyncReader, IWMSyncReader>(),
        InterfaceOf<SyncReader, IWMHeaderInfo, HeaderInfoMethods<SyncReader>>(),
        InterfaceOf<SyncReader, IWMHeaderInfo2, HeaderInfoMethods<SyncReader>>(),
        InterfaceOf<SyncReader, IWMHeaderInfo3, HeaderInfoMethods<SyncReader>>(),
        InterfaceOf<SyncReader, IWMProfile>(),
        InterfaceOf<SyncReader, IWmfProfileModel>(),
    };
    return table;
}

HRESULT SyncReader::Create(IWMSyncReader** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<SyncReader>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    // This reference is the caller's, taken before the pointer is handed out.
    object->AddRef();
    *out = static_cast<IWMSyncReader*>(object);
    return S_OK;
}

// ---------------------------------------------------------------- opening

HRESULT SyncReader::Open(const WCHAR* fileName) try {
    if (!fileName) return E_INVALIDARG;
    // An open file is closed before the new name is even looked at, so a failed Open leaves the
    // reader with no file and not with the earlier one.
    if (file_) Close();
    ClearReason();
    const std::filesystem::path path = PathOf(TextIn(fileName));
    if (path.empty()) {
        SetReason("no file name");
        return NS_E_FILE_NOT_FOUND;
    }
    auto opened = zem::asf::FileReader::open(path);
    // A rewrite that was killed midway is rolled back from its journal, and the file read then.
    if (!opened) {
        std::string message;
        // Only a file that is being rewritten now or whose rollback failed ends here. After a
        // rollback the second open may fail as well, and then, as with NotMarked, the checks below
        // find the reason.
        switch (recoverInterruptedRewrite(path, message)) {
            case Recovery::RolledBack: opened = zem::asf::FileReader::open(path); break;
            case Recovery::InProgress: SetReason(message); return HRESULT_FROM_WIN32(32);  // ERROR_SHARING_VIOLATION
            case Recovery::Failed: SetReason(message); return NS_E_INVALID_DATA;
            case Recovery::NotMarked: break;
        }
    }
    // What a killed edit or encode of this file left beside it goes.
    if (opened) removeStaleLeftovers(path);
    // Only when the reader failed: whether there is no such file, one that cannot be
    // opened, or one that is not sound.
    if (!opened) {
        std::error_code error;
        // The error_code overload reports trouble with the path as false instead of throwing. A
        // directory also ends here, as a file not found.
        if (!std::filesystem::is_regular_file(path, error)) {
            SetReason(path.string() + ": no such file");
            return NS_E_FILE_NOT_FOUND;
        }
        // This stream only tests whether the file can be opened at all; if it can, the fault lies
        // in the contents and the parser's message is the reason given.
        if (!std::ifstream(path, std::ios::binary)) {
            SetReason(path.string() + ": cannot be opened for reading");
            return NS_E_FILE_OPEN_FAILED;
        }
        SetReason(path.string() + ": " + opened.error().message);
        return NS_E_INVALID_DATA;
    }
    // What a host refuses the file for, said here where it is known (the file still opens).
    if (opened->header().isProtected()) SetReason(path.string() + ": the file is protected with DRM");
    else if (!opened->header().firstAudioStream()) SetReason(path.string() + ": the file has no audio stream");

    // Built aside: until file_ is set below, an exception leaves the reader closed, with no
    // half-filled outputs_.
    std::vector<Output> outputs;
    const uint32_t workers = defaultDecodeWorkers();
    // This refers into opened, whose value is moved into file_ further down. Nothing may use it,
    // or a stream pointer got from it, after that move, which is why the properties pointers are
    // looked up afresh there.
    const zem::asf::Header& header = opened->header();
    const uint64_t prerollMs = header.fileProperties().prerollMs;
    for (PlannedOutput& planned : PlanOutputs(header)) {
        Output output;
        output.streamNumber = planned.streamNumber;
        output.members = std::move(planned.members);
        output.decodeWorkers = workers;
        const zem::asf::StreamProperties* stream = header.stream(output.streamNumber);
        if (stream->isAudio()) {
            // Without a decoder the stream's compressed samples can still be read,
            // and the file's header and other streams do not depend on it.
            std::string problem;
            output.audio = AudioStream::create(*stream, prerollMs, problem);
            // In a group, the next highest bit rate that a decoder reads takes its place.
            std::vector<const zem::asf::StreamProperties*> others;
            for (uint8_t number : output.members)
                if (number != output.streamNumber && header.stream(number)->isAudio())
                    others.push_back(header.stream(number));
            // Stable, so that streams of equal bit rate keep the order of members. With stream 1
            // at 64, 2 at 128 and 3 at 32 kbit/s, the plan names 2; if no decoder reads it, 1 is
            // tried next and then 3.
            std::stable_sort(others.begin(), others.end(), [&](const auto* a, const auto* b) {
                return StreamBitrate(header, *a) > StreamBitrate(header, *b);
            });
            // The first decoder made ends the search and its stream becomes the one delivered. If
            // there is none, streamNumber stays as planned and that stream's compressed samples
            // are delivered.
            for (auto it = others.begin(); !output.audio && it != others.end(); ++it)
                if ((output.audio = AudioStream::create(**it, prerollMs, problem)))
                    output.streamNumber = (*it)->streamNumber();
            // With this set, decoded() is false and pump() queues the raw objects;
            // SetReadStreamSamples refuses to clear it while there is no decoder.
            output.compressed = !output.audio;
            // The first reason stands: the notes on DRM or missing audio above, or an earlier
            // output's problem, are not overwritten.
            if (!output.audio && Reason().empty()) SetReason(path.string() + ": " + problem);
        }
        outputs.push_back(std::move(output));
    }

    file_.emplace(std::move(opened.value()));
    path_ = path.string();
    // Pointers into the header that the reader keeps.
    for (Output& output : outputs) output.properties = file_->header().stream(output.streamNumber);
    outputs_ = std::move(outputs);
    headerInfo_.view(file_->header());
    fileProfile_ = profileOfHeader(file_->header());
    // The profile is handed over by address, so fileProfile_ must be filled before this and stay
    // in place until Close withdraws it.
    ServeProfile(&fileProfile_, true);
    applyStreamFilter();
    // The order counts: the file is positioned first, because startAhead() plans the workers'
    // decode from where the reader stands.
    RETURN_IF_FAILED(rewind());
    startAhead();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::Close() try {
    if (!file_) return NS_E_INVALID_REQUEST;
    // The workers go first, so that no thread is still decoding while the queue, the outputs and
    // the file are taken down.
    stopAhead();
    clearQueue();
    outputs_.clear();
    headerInfo_.clear();
    // The pointer is withdrawn before the profile behind it is emptied. In the same way outputs_,
    // which points into the file's header, is cleared before file_ is reset.
    ServeProfile(nullptr, true);
    fileProfile_ = {};
    file_.reset();
    ended_ = false;
    // Without this, a next file with the same number of damaged packets would look already
    // reported and log nothing.
    reportedDamage_ = 0;
    return S_OK;
} ZEM_CATCH_RETURN()

// ---------------------------------------------------------------- outputs

SyncReader::Output* SyncReader::outputFor(uint8_t streamNumber) {
    // Any member matches, not just the stream delivered: for a group of 1 and 2 that delivers 2,
    // both numbers find the same output. Callers that need the delivered stream must compare
    // streamNumber themselves, as pump() does. The pointer holds only until outputs_ is replaced
    // or cleared.
    for (Output& output : outputs_)
        if (std::find(output.members.begin(), output.members.end(), streamNumber) != output.members.end())
            return &output;
    return nullptr;
}

MediaType SyncReader::deliveredType(const Output& output) const {
    // The answer follows the output's present state: PCM while it is decoded, shaped by the
    // discrete setting; the file's own wave format for compressed audio; and the raw type-specific
    // data for other streams. A type fetched before such a setting changes may no longer match
    // afterwards.
    if (output.decoded()) return MediaType::audio(output.audio->deliveredFormat(output.discrete).render());
    const zem::asf::StreamProperties& stream = *output.properties;
    if (auto wave = stream.waveFormat(); wave && stream.isAudio()) {
        MediaType type = MediaType::audio(wave->render());
        type.temporalCompression = false;
        return type;
    }
    MediaType type;
    type.majortype = toGuid(majorTypeOf(stream.streamType));
    type.format = stream.typeSpecificData;
    return type;
}

HRESULT SyncReader::GetOutputCount(DWORD* count) try {
    if (!count) return E_POINTER;
    *count = 0;
    if (!file_) return NS_E_INVALID_REQUEST;
    *count = static_cast<DWORD>(outputs_.size());
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::GetOutputProps(DWORD outputNumber, IWMOutputMediaProps** props) try {
    // Format 0 is the only one an output offers, so it is also the current one.
    return GetOutputFormat(outputNumber, 0, props);
} ZEM_CATCH_RETURN()

HRESULT SyncReader::GetOutputFormatCount(DWORD outputNumber, DWORD* count) try {
    if (!count) return E_POINTER;
    *count = 0;
    if (!file_) return NS_E_INVALID_REQUEST;
    if (outputNumber >= outputs_.size()) return E_INVALIDARG;
    *count = 1;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::GetOutputFormat(DWORD outputNumber, DWORD formatNumber, IWMOutputMediaProps** props) try {
    if (!props) return E_POINTER;
    *props = nullptr;
    if (!file_) return NS_E_INVALID_REQUEST;
    if (outputNumber >= outputs_.size() || formatNumber != 0) return E_INVALIDARG;
    return OutputMediaProps::Create(deliveredType(outputs_[outputNumber]), props);
} ZEM_CATCH_RETURN()

HRESULT SyncReader::SetOutputProps(DWORD outputNumber, IWMOutputMediaProps* props) try {
    if (!props) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    if (outputNumber >= outputs_.size()) return E_INVALIDARG;
    MediaType wanted;
    RETURN_IF_FAILED(ReadMediaType(props, wanted));
    // The reader converts to nothing but the format it offers.
    if (!(wanted == deliveredType(outputs_[outputNumber]))) return NS_E_INVALID_OUTPUT_FORMAT;
    // Nothing is stored, since the accepted type equals what is delivered already.
    return S_OK;
} ZEM_CATCH_RETURN()

bool SyncReader::Output::*SyncReader::settingFlag(LPCWSTR name) {
    // Returns a pointer to member, so that reading and writing a setting share one list of names.
    // Names must match exactly, case included; null makes both callers answer E_NOTIMPL.
    const std::u16string_view text = TextIn(name);
    if (text == TextIn(g_wszEnableDiscreteOutput)) return &Output::discrete;
    if (text == TextIn(g_wszZemExactNoiseAfterSeek)) return &Output::exactNoise;
    return nullptr;
}

HRESULT SyncReader::GetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                     WORD* length) try {
    if (!name || !type || !length) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    if (outputNumber >= outputs_.size()) return E_INVALIDARG;
    if (TextIn(name) == TextIn(g_wszZemFramesLost)) {
        const Output& output = outputs_[outputNumber];
        // The count comes from the decoder, so an output that delivers compressed samples reports
        // 0.
        const QWORD lost = output.decoded() ? static_cast<QWORD>(output.audio->framesLost()) : 0;
        *type = WMT_TYPE_QWORD;
        return CopyBytesOut(std::span(reinterpret_cast<const uint8_t*>(&lost), sizeof lost), value, length);
    }
    if (TextIn(name) == TextIn(g_wszZemDecodeWorkers)) {
        const DWORD workers = outputs_[outputNumber].decodeWorkers;
        *type = WMT_TYPE_DWORD;
        return CopyBytesOut(std::span(reinterpret_cast<const uint8_t*>(&workers), sizeof workers), value, length);
    }
    bool Output::*flag = settingFlag(name);
    if (!flag) return E_NOTIMPL;
    // The flag is a one-byte bool but the caller is promised a BOOL, so it is widened before its
    // bytes are copied out.
    const BOOL on = outputs_[outputNumber].*flag ? 1 : 0;
    *type = WMT_TYPE_BOOL;
    return CopyBytesOut(std::span(reinterpret_cast<const uint8_t*>(&on), sizeof on), value, length);
} ZEM_CATCH_RETURN()

HRESULT SyncReader::SetOutputSetting(DWORD outputNumber, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                     WORD length) try {
    if (!name) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    if (outputNumber >= outputs_.size()) return E_INVALIDARG;
    if (TextIn(name) == TextIn(g_wszZemFramesLost)) return E_INVALIDARG;  // read only
    if (TextIn(name) == TextIn(g_wszZemDecodeWorkers)) {
        // Applies from the next range (or the next open).
        DWORD workers = 0;
        if (type != WMT_TYPE_DWORD || !value || length < sizeof workers) return E_INVALIDARG;
        // Copied bytewise, because a BYTE pointer promises no alignment for a DWORD.
        std::memcpy(&workers, value, sizeof workers);
        // A count out of range is refused here, whereas the same count in ZEM_DECODE_JOBS is
        // replaced or clamped.
        if (workers == 0 || workers > DecodeAhead::kMaxWorkers) return E_INVALIDARG;
        outputs_[outputNumber].decodeWorkers = workers;
        return S_OK;
    }
    bool Output::*flag = settingFlag(name);
    if (!flag) return E_NOTIMPL;
    if (type != WMT_TYPE_BOOL || !value || length < sizeof(BOOL)) return E_INVALIDARG;
    BOOL on;
    std::memcpy(&on, value, sizeof on);
    // Any nonzero BOOL means on. The discrete flag is read when a sample is handed out, so it
    // already applies to chunks waiting in the queue.
    outputs_[outputNumber].*flag = on != 0;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::GetOutputNumberForStream(WORD streamNumber, DWORD* outputNumber) try {
    if (!outputNumber) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    // The range is tested before the cast, which would otherwise turn stream 257 into stream 1.
    const Output* output = streamNumber <= 0x7F ? outputFor(static_cast<uint8_t>(streamNumber)) : nullptr;
    if (!output) return E_INVALIDARG;
    *outputNumber = static_cast<DWORD>(indexOf(*output));
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::GetStreamNumberForOutput(DWORD outputNumber, WORD* streamNumber) try {
    if (!streamNumber) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    if (outputNumber >= outputs_.size()) return E_INVALIDARG;
    *streamNumber = outputs_[outputNumber].streamNumber;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::SetStreamsSelected(WORD count, WORD* streamNumbers, WMT_STREAM_SELECTION* selections) try {
    if (count == 0) return E_INVALIDARG;
    if (!streamNumbers || !selections) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    // All entries are checked before anything changes, so one bad entry leaves the whole selection
    // as it was.
    for (WORD i = 0; i < count; ++i) {
        if (streamNumbers[i] > 0x7F || !outputFor(static_cast<uint8_t>(streamNumbers[i]))) return E_INVALIDARG;
        if (selections[i] != WMT_OFF && selections[i] != WMT_CLEANPOINT_ONLY && selections[i] != WMT_ON)
            return E_INVALIDARG;
    }
    // The workers decode one stream alone: the reader goes on by itself with the new choice.
    if (ahead_ || pendingAhead_) RETURN_IF_FAILED(fallBackToSerial());
    // The flags change only after the workers are gone, because pump() finds the workers' output
    // by its selected flag. Naming any member switches the whole group, and of two entries for one
    // group the later wins. WMT_CLEANPOINT_ONLY counts as on.
    for (WORD i = 0; i < count; ++i)
        outputFor(static_cast<uint8_t>(streamNumbers[i]))->selected = selections[i] != WMT_OFF;
    // What a stream switched off has waiting is not delivered.
    std::erase_if(ready_, [&](const Ready& item) { return !outputs_[item.output].selected; });
    // The number of selected outputs may have changed, and the filter depends on it.
    applyStreamFilter();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::SetReadStreamSamples(WORD streamNumber, BOOL compressed) try {
    if (!file_) return NS_E_INVALID_REQUEST;
    Output* output = streamNumber <= 0x7F ? outputFor(static_cast<uint8_t>(streamNumber)) : nullptr;
    if (!output) return E_INVALIDARG;
    if (compressed == 0 && !output->audio) return E_INVALIDARG;  // nothing decodes it
    const bool wanted = compressed != 0;
    // An unchanged setting must not move the reader; a real change goes back to time 0 and gives
    // up the range set before.
    if (output->compressed == wanted) return S_OK;
    output->compressed = wanted;
    // The change applies from the stream's start, as a new range would.
    return SetRange(0, 0);
} ZEM_CATCH_RETURN()

void SyncReader::reportDamage() {
    const zem::asf::ReadStats stats = file_->stats();
    // The packet count grows over the whole file, so an unchanged count means no news. When it has
    // grown, the text gives the new total and not the difference.
    if (stats.damagedPackets == 0 || stats.damagedPackets == reportedDamage_) return;
    reportedDamage_ = stats.damagedPackets;
    std::string text = path_ + ": damaged data read through (" + std::to_string(stats.damagedPackets) +
                       (stats.damagedPackets == 1 ? " damaged packet" : " damaged packets") + ", the first at byte " +
                       std::to_string(stats.firstDamageOffset) + ")";
    for (const Output& output : outputs_) {
        if (!output.selected || !output.decoded()) continue;
        const int64_t lost = output.audio->framesLost();
        char seconds[32];
        // Frames become seconds at the stream's own rate: 22050 frames lost at 44100 Hz print as
        // 0.500.
        std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(lost) / output.audio->sampleRate());
        text += ": stream " + std::to_string(output.streamNumber) + " lost " + std::to_string(lost) +
                (lost == 1 ? " frame (" : " frames (") + seconds + " s)";
    }
    LogWarning(text);
}

void SyncReader::applyStreamFilter() {
    std::optional<uint8_t> only;
    int selected = 0;
    for (const Output& output : outputs_)
        if (output.selected) {
            // With exactly one output selected, the file reader need only hand over that output's
            // stream. With outputs for streams 1 and 2 both on, the filter is lifted and pump()
            // sorts the objects; switching 2 off sets it to 1. The value in only is the last one
            // seen, so it means something only when the count is 1.
            ++selected;
            only = output.streamNumber;
        }
    file_->setStreamFilter(selected == 1 ? only : std::nullopt);
}

// ---------------------------------------------------------------- reading

bool SyncReader::pump() {
    if (pendingAhead_) {
        try {
            // The plan is dropped only once the workers exist: if the constructor throws,
            // pendingAhead_ is still there when fallBackToSerial() runs.
            ahead_ = std::make_unique<DecodeAhead>(*pendingAhead_);
            pendingAhead_.reset();
            aheadRan_ = true;
        } catch (const std::exception&) {
            // No threads to be had (or no memory for them): the reader decodes by itself.
            ahead_.reset();
            // When the fallback succeeds, ahead_ is empty and control runs on to the serial read
            // below, within this same call.
            if (FAILED(fallBackToSerial())) {
                ended_ = true;
                return false;
            }
        }
    }
    if (ahead_) {
        // The workers serve one output alone, so the first that is selected and decoded is theirs.
        const size_t index = static_cast<size_t>(std::find_if(outputs_.begin(), outputs_.end(), [](const Output& o) {
                                                     return o.selected && o.decoded();
                                                 }) - outputs_.begin());
        DecodedChunk chunk;
        switch (ahead_->next(chunk)) {
            // The last true marks the buffer as the pool's, which decides how GetNextSample passes
            // it on.
            case DecodeAhead::Next::Chunk: ready_.push_back({index, std::move(chunk), false, {}, true}); return true;
            case DecodeAhead::Next::End:
                stopAhead();
                ended_ = true;
                reportDamage();
                return false;
            case DecodeAhead::Next::Failed:
                // True is returned with nothing queued; GetNextSample finds the queue still empty
                // and calls again, and that call reads serially.
                if (FAILED(fallBackToSerial())) {
                    ended_ = true;
                    return false;
                }
                return true;
        }
    }
    auto object = file_->next();
    if (!object) {
        for (size_t i = 0; i < outputs_.size(); ++i) {
            Output& output = outputs_[i];
            if (!output.selected || !output.decoded()) continue;
            std::deque<DecodedChunk> tail;
            // A decoder can hold back frames until it knows that no more data comes; finish()
            // releases them, and they are queued like any other chunk.
            if (!output.audio->finish(tail)) decoderMissing_ = true;
            for (DecodedChunk& chunk : tail) ready_.push_back({i, std::move(chunk), false, {}});
        }
        // Set while the tail may still be waiting in ready_. That loses nothing, because
        // GetNextSample looks at ended_ only when the queue has no item it wants.
        ended_ = true;
        reportDamage();
        return false;
    }
    // From here on true means only that the data goes on: an object of a stream not delivered, or
    // one that yields no frames yet, queues nothing.
    Output* output = outputFor(object->streamNumber);
    // The other streams of a mutual exclusion group are not delivered.
    if (!output || !output->selected || output->streamNumber != object->streamNumber) return true;
    const size_t index = indexOf(*output);
    if (output->decoded()) {
        std::deque<DecodedChunk> decoded;
        if (!output->audio->feed(*object, decoded)) {
            decoderMissing_ = true;
            return true;
        }
        for (DecodedChunk& chunk : decoded) ready_.push_back({index, std::move(chunk), false, {}});
        return true;
    }
    Ready raw;
    raw.output = index;
    raw.raw = true;
    const uint64_t preroll = file_->header().fileProperties().prerollMs;
    // Presentation times in the file include the preroll. It is taken off and milliseconds become
    // units of 100 ns: 5000 ms with a preroll of 3000 gives 20000000. An object earlier than the
    // preroll gets 0, as the unsigned subtraction would wrap.
    raw.chunk.firstFrame = static_cast<int64_t>(object->presentationTimeMs > preroll
                                                    ? (object->presentationTimeMs - preroll) * 10000
                                                    : 0);
    // For raw items this field carries the keyframe mark, which GetNextSample turns into
    // WM_SF_CLEANPOINT.
    raw.chunk.exactPosition = object->keyframe;
    raw.objectBytes = std::move(object->bytes);
    ready_.push_back(std::move(raw));
    return true;
}

bool SyncReader::hasChunkFor(const Output& output) const {
    const size_t index = indexOf(output);
    return std::any_of(ready_.begin(), ready_.end(), [&](const Ready& item) { return item.output == index; });
}

HRESULT SyncReader::GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime, QWORD* duration,
                                  DWORD* flags, DWORD* outputNumber, WORD* streamNumberOut) try {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    if (!file_) return NS_E_INVALID_REQUEST;
    // Null stands for any output. A stream number may name any member of a group; streamNumberOut
    // then tells which stream was delivered.
    const Output* wanted = nullptr;
    if (streamNumber != 0) {
        wanted = streamNumber <= 0x7F ? outputFor(static_cast<uint8_t>(streamNumber)) : nullptr;
        if (!wanted || !wanted->selected) return E_INVALIDARG;
    }
    for (;;) {
        // Takes the oldest item that fits; items of other outputs keep their place for later
        // calls.
        auto it = std::find_if(ready_.begin(), ready_.end(), [&](const Ready& item) {
            return !wanted || &outputs_[item.output] == wanted;
        });
        if (it == ready_.end()) {
            if (ended_) return NS_E_NO_MORE_SAMPLES;
            // The result can be ignored, because each path that returns false has also set ended_,
            // which the next turn of the loop tests.
            pump();
            // The media object that needed the decoder is lost with it: say so.
            if (decoderMissing_) {
                // Cleared before returning, so that the failure is reported once and the next call
                // carries on with the data that follows.
                decoderMissing_ = false;
                return NS_E_INVALID_DATA;
            }
            continue;
        }
        Ready item = std::move(*it);
        ready_.erase(it);
        Output& output = outputs_[item.output];

        zem::base::UninitialisedBytes bytes;
        std::vector<uint8_t> objectBytes;
        QWORD time = 0, length = 0;
        DWORD sampleFlags = 0;
        if (item.raw) {
            objectBytes = std::move(item.objectBytes);
            time = static_cast<QWORD>(item.chunk.firstFrame);
            if (item.chunk.exactPosition) sampleFlags |= WM_SF_CLEANPOINT;
        } else {
            DecodedChunk& chunk = item.chunk;
            // Cuts the chunk to the range. A chunk of 2048 frames from frame 4096, with skipTo
            // 5000 and endFrame 6000, keeps frames 5000 to 5999, which are frames 904 to 1903 of
            // its buffer; at 4 bytes a frame that is bytes 3616 up to 7616.
            int64_t begin = std::max(chunk.firstFrame, output.skipTo);
            int64_t end = chunk.firstFrame + chunk.frames;
            if (output.endFrame >= 0) end = std::min(end, output.endFrame);
            if (end <= begin) continue;  // before the range's start, or after its end
            // The frame size is that of the decoder's own format, so the cut must come before
            // toDelivered(), which works on the bytes afterwards.
            const size_t frameBytes = output.audio->decodedFormat().blockAlign;
            if (begin == chunk.firstFrame && end == chunk.firstFrame + chunk.frames) {
                bytes = std::move(chunk.pcm);  // the whole chunk: handed on without a copy
            } else {
                bytes.assign(chunk.pcm.begin() + static_cast<ptrdiff_t>((begin - chunk.firstFrame) * frameBytes),
                             chunk.pcm.begin() + static_cast<ptrdiff_t>((end - chunk.firstFrame) * frameBytes));
                // The part wanted has been copied, so the pool's buffer can go back at once.
                if (item.pooled) pcmPool_->give(std::move(chunk.pcm));
            }
            output.audio->toDelivered(output.discrete, bytes);
            const uint32_t rate = output.audio->sampleRate();
            time = timeOfFrame(begin, rate);
            // Taken as the difference of two converted positions and not by converting the frame
            // count, so that time plus duration is exactly the start of the following chunk and
            // rounding does not add up.
            length = timeOfFrame(end, rate) - time;
            sampleFlags |= WM_SF_CLEANPOINT;
        }
        // Spent only here, past the range check, so a chunk dropped whole does not use up the mark
        // and the first sample really delivered carries it.
        if (discontinuity_) sampleFlags |= WM_SF_DISCONTINUITY;
        discontinuity_ = false;
        // A sample made from a pooled chunk is also given the shared pool, so that its buffer can
        // return there.
        RETURN_IF_FAILED(item.raw ? SampleBuffer::Create(std::move(objectBytes), sample)
                                  : item.pooled ? SampleBuffer::Create(std::move(bytes), pcmPool_, sample)
                                                : SampleBuffer::Create(std::move(bytes), sample));
        if (sampleTime) *sampleTime = time;
        // Stays 0 for compressed samples, for which no duration is worked out.
        if (duration) *duration = length;
        if (flags) *flags = sampleFlags;
        if (outputNumber) *outputNumber = static_cast<DWORD>(item.output);
        if (streamNumberOut) *streamNumberOut = output.streamNumber;
        return S_OK;
    }
} ZEM_CATCH_RETURN()

HRESULT SyncReader::SetRangeByFrame(WORD, QWORD, LONGLONG) try {
    if (!file_) return NS_E_INVALID_REQUEST;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::GetStreamSelected(WORD streamNumber, WMT_STREAM_SELECTION* selection) try {
    if (!selection) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    const Output* output = streamNumber <= 0x7F ? outputFor(static_cast<uint8_t>(streamNumber)) : nullptr;
    if (!output) return E_INVALIDARG;
    *selection = output->selected ? WMT_ON : WMT_OFF;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SyncReader::GetReadStreamSamples(WORD streamNumber, BOOL* compressed) try {
    if (!compressed) return E_POINTER;
    if (!file_) return NS_E_INVALID_REQUEST;
    const Output* output = streamNumber <= 0x7F ? outputFor(static_cast<uint8_t>(streamNumber)) : nullptr;
    if (!output) return E_INVALIDARG;
    *compressed = output->compressed ? TRUE : FALSE;
    return S_OK;
} ZEM_CATCH_RETURN()

// Decoded samples have no fixed upper size here (one per media object, whatever its length).
HRESULT SyncReader::GetMaxOutputSampleSize(DWORD, DWORD* maximum) try {
    if (!maximum) return E_POINTER;
    // The caller's value is left unwritten.
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()
HRESULT SyncReader::GetMaxStreamSampleSize(WORD, DWORD* maximum) try {
    if (!maximum) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()
// Files are opened by name only.
HRESULT SyncReader::OpenStream(IStream* stream) try {
    if (!stream) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

}  // namespace zem::wmf
