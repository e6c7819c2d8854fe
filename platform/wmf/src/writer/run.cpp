// The writer's run: BeginWriting, the packets and headers handed to the sinks, EndWriting.
#include "writer/writer.h"

#include "writer/file_sink.h"
#include "module/sample_buffer.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

std::vector<ComPtr<IWMWriterSink>> Writer::RunSinks() const {
    std::vector<ComPtr<IWMWriterSink>> all;
    if (fileSink_) all.push_back(fileSink_);
    all.insert(all.end(), sinks_.begin(), sinks_.end());
    return all;
}

HRESULT Writer::BeginWriting() try {
    if (writing_) return NS_E_INVALID_REQUEST;
    if (!plan_ || (!outputFile_ && sinks_.empty())) return NS_E_NOT_CONFIGURED;
    std::unique_ptr<WriterSession> session;
    RETURN_IF_FAILED(WriterSession::Create(
        *plan_, [this](std::span<const uint8_t> packet) { return SendPacket(packet); }, session));
    ComPtr<IWMWriterSink> fileSink;
    if (outputFile_) RETURN_IF_FAILED(FileSink::Create(*outputFile_, fileSink.put()));

    session_ = std::move(session);
    fileSink_ = std::move(fileSink);
    headerValues_ = WriterHeaderValues{};
    headerValues_.fileId = NewFileId();
    headerValues_.creationTime = CurrentFileTime();
    headerValues_.packetSize = session_->packetSize();
    if (HRESULT hr = SendHeader(headerValues_, true); FAILED(hr)) {
        for (const auto& sink : RunSinks()) sink->OnEndWriting();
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
    RETURN_IF_FAILED(SampleBuffer::Create(
        RenderWriterHeader(*plan_, session_->streamFormat(), session_->streamBitrate(), values), buffer.put()));
    HRESULT first = S_OK;
    for (const auto& sink : RunSinks()) {
        if (!realTimeSinksToo) {
            BOOL realTime = FALSE;
            if (SUCCEEDED(sink->IsRealTime(&realTime)) && realTime) continue;
        }
        const HRESULT hr = sink->OnHeader(buffer.get());
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT Writer::SendPacket(std::span<const uint8_t> packet) {
    try {
        ComPtr<INSSBuffer> buffer;
        RETURN_IF_FAILED(SampleBuffer::Create(std::vector<uint8_t>(packet.begin(), packet.end()), buffer.put()));
        HRESULT first = S_OK;
        for (const auto& sink : RunSinks()) {
            const HRESULT hr = sink->OnDataUnit(buffer.get());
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
        note(session_->flush());
        if (finish) {
            headerValues_.finished = true;
            headerValues_.packetCount = session_->packetCount();
            headerValues_.playDuration = session_->presentationLength() + uint64_t{plan_->prerollMs} * 10000;
            headerValues_.sendDuration = session_->sendDuration();
            note(SendHeader(headerValues_, false));
        }
    } catch (...) {
        note(HResultFromCaughtException());
    }
    for (const auto& sink : RunSinks()) note(sink->OnEndWriting());
    writing_ = false;
    session_.reset();
    fileSink_ = nullptr;
    return first;
}

}  // namespace zem::wmf
