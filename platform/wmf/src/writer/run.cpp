// The writer's run: BeginWriting, the packets and headers handed to the sinks, EndWriting.
#include "writer/writer.h"

#include <algorithm>

#include "writer/file_sink.h"
#include "module/runtime_support.h"
#include "module/sample_buffer.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

std::vector<Writer::RunSink> Writer::MakeRunSinks() const {
    std::vector<RunSink> all;
    auto add = [&all](const ComPtr<IWMWriterSink>& sink, bool ours) {
        RunSink run;
        run.sink = sink;
        // The result is not checked: a sink without this interface leaves ownSink empty, and that
        // is what decides which methods it is called through.
        sink->QueryInterface(IID_IZemPacketSink, run.ownSink.put_void());
        run.host = !ours && !run.ownSink;
        all.push_back(std::move(run));
    };
    // The file sink comes first, so it gets each header and packet before the added sinks do.
    if (fileSink_) add(fileSink_, true);
    for (const auto& sink : sinks_) add(sink, false);
    return all;
}

HRESULT Writer::BeginWriting() try {
    if (writing_) return NS_E_INVALID_REQUEST;
    // A run needs a plan and somewhere to write, either an output file or at least one added sink.
    if (!plan_ || (!outputFile_ && sinks_.empty())) return NS_E_NOT_CONFIGURED;
    std::unique_ptr<WriterSession> session;
    // The session and file sink are built in locals first. If either fails, the members are
    // untouched and BeginWriting can be called again.
    RETURN_IF_FAILED(WriterSession::Create(
        *plan_, [this](std::vector<uint8_t>& packet, uint32_t sendTimeMs) { return SendPacket(packet, sendTimeMs); },
        session));
    ComPtr<IWMWriterSink> fileSink;
    if (outputFile_) RETURN_IF_FAILED(FileSink::Create(*outputFile_, fileSink.put()));

    session_ = std::move(session);
    fileSink_ = std::move(fileSink);
    // The sinks are fixed here for the whole run. SendHeader and SendPacket read runSinks_, so it
    // must be filled before the header goes out.
    runSinks_ = MakeRunSinks();
    hostSinks_ = std::any_of(runSinks_.begin(), runSinks_.end(), [](const RunSink& run) { return run.host; });
    headerValues_ = WriterHeaderValues{};
    headerValues_.fileId = NewFileId();
    headerValues_.creationTime = CurrentFileTime();
    headerValues_.packetSize = session_->packetSize();
    if (HRESULT hr = SendHeader(headerValues_, true); FAILED(hr)) {
        // Every sink is told of the end, including those that already took the header, since the
        // run stops here. writing_ was never set, so EndWriting would be refused.
        for (const auto& run : runSinks_) run.sink->OnEndWriting();
        runSinks_.clear();
        session_.reset();
        fileSink_ = nullptr;
        return hr;
    }
    clockStart_ = std::chrono::steady_clock::now();
    writing_ = true;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::SendHeader(const WriterHeaderValues& values, bool realTimeSinksToo) {
    ComPtr<INSSBuffer> buffer;
    const zem::base::WaveFormat& format = session_->streamFormat();
    RETURN_IF_FAILED(SampleBuffer::Create(
        RenderWriterHeader(*plan_, format, session_->streamBitrate(), values), buffer.put()));
    ZEM_STREAM_FACTS facts{};
    facts.fileId = toGuid(values.fileId);
    facts.prerollMs = plan_->prerollMs;
    facts.packetSize = values.packetSize;
    facts.streamBitrate = format.avgBytesPerSec * 8;
    facts.sampleRate = format.samplesPerSec;
    facts.channels = format.channels;
    HRESULT first = S_OK;
    // A sink that fails does not keep the header from the others; the first error is returned
    // after all were called.
    for (const auto& run : runSinks_) {
        HRESULT hr = S_OK;
        if (!realTimeSinksToo) {
            // The finished header, for the sinks that can still use it.
            BOOL realTime = FALSE;
            // A sink that fails to answer counts as not real-time and gets the finished header.
            if (SUCCEEDED(run.sink->IsRealTime(&realTime)) && realTime) continue;
            hr = run.sink->OnHeader(buffer.get());
        } else {
            // Sinks with the packet interface get the stream facts along with the header. The
            // finished header above goes through plain OnHeader for all.
            hr = run.ownSink ? run.ownSink->OnStreamHeader(buffer.get(), &facts) : run.sink->OnHeader(buffer.get());
        }
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT Writer::SendPacket(std::vector<uint8_t>& packet, uint32_t sendTimeMs) {
    try {
        ComPtr<INSSBuffer> hosts;
        // Host sinks get a buffer of their own, so whatever they do to its bytes cannot reach the
        // module's sinks. The copy must come before the next step moves the packet's contents
        // away.
        if (hostSinks_) RETURN_IF_FAILED(SampleBuffer::Create(std::vector<uint8_t>(packet), hosts.put()));
        ComPtr<INSSBuffer> shared;
        RETURN_IF_FAILED(SampleBuffer::Create(std::move(packet), shared.put()));
        HRESULT first = S_OK;
        for (const auto& run : runSinks_) {
            const HRESULT hr = run.ownSink ? run.ownSink->OnPacket(shared.get(), sendTimeMs)
                                           : run.sink->OnDataUnit(run.host ? hosts.get() : shared.get());
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
        return first;
    }
    ZEM_CATCH_RETURN()
}

HRESULT Writer::EndWriting() try {
    if (!writing_) return NS_E_INVALID_REQUEST;
    return StopWriting(true);
} ZEM_CATCH_RETURN()

HRESULT Writer::StopWriting(bool finish) {
    HRESULT first = S_OK;
    auto note = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    };
    try {
        // The flush comes first because it can still send packets through SendPacket. The count
        // and durations read below would otherwise miss them.
        note(session_->flush());
        if (finish) {
            headerValues_.finished = true;
            headerValues_.packetCount = session_->packetCount();
            // Preroll is in milliseconds and becomes 100-ns units: 10 s of audio with 3,000 ms of
            // preroll gives 100,000,000 + 30,000,000 = 130,000,000.
            headerValues_.playDuration = session_->presentationLength() + uint64_t{plan_->prerollMs} * 10000;
            headerValues_.sendDuration = session_->sendDuration();
            note(SendHeader(headerValues_, false));
        }
    } catch (...) {
        // The exception is only noted, so the sinks are still ended and the state below is still
        // reset.
        note(HResultFromCaughtException());
    }
    // This must follow the finished header, because the file sink writes the latest header it was
    // given when it is told of the end.
    for (const auto& run : runSinks_) note(run.sink->OnEndWriting());
    writing_ = false;
    runSinks_.clear();
    session_.reset();
    fileSink_ = nullptr;
    return first;
}

}  // namespace zem::wmf
