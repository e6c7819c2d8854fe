// The writer: encodes PCM samples with the stream of its profile and hands the
// ASF header and data packets to its sinks — the file sink behind
// SetOutputFilename and any sink added through IWMWriterAdvanced (the network
// sink). Every sink gets the header at BeginWriting (broadcast-flagged: the
// lengths are not known yet) and every packet; sinks that are not real-time get
// the finished header once more just before OnEndWriting. The sinks of this
// runtime's own (IZemPacketSink) get the stream's facts with the header and
// share one buffer per packet, which nobody writes after the packetizer.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "atl/atl.h"
#include "profile_manager/media_type.h"
#include "wmf/wmsdk.h"
#include "writer/header.h"
#include "writer/session.h"
#include "writer/stream_plan.h"

namespace zem::wmf {

// What WMCreateWriter makes.
HRESULT CreateWriter(IWMWriter** out);

class Writer : public zem::atl::ObjectRoot, public IWMWriter, public IWMWriterAdvanced, public IZemWriterSinks {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(IWMWriter** out);

    void FinalRelease();

    // IWMWriter
    // This runtime has no stock profiles to choose by identifier.
    HRESULT STDMETHODCALLTYPE SetProfileByID(REFGUID profileId) override;
    HRESULT STDMETHODCALLTYPE SetProfile(IWMProfile* profile) override;
    HRESULT STDMETHODCALLTYPE SetOutputFilename(const WCHAR* fileName) override;
    HRESULT STDMETHODCALLTYPE GetInputCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetInputProps(DWORD inputNumber, IWMInputMediaProps** props) override;
    HRESULT STDMETHODCALLTYPE SetInputProps(DWORD inputNumber, IWMInputMediaProps* props) override;
    // The input takes PCM of any layout (SetInputProps); there is no list of formats to enumerate.
    HRESULT STDMETHODCALLTYPE GetInputFormatCount(DWORD inputNumber, DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetInputFormat(DWORD inputNumber, DWORD formatNumber,
                                             IWMInputMediaProps** props) override;
    HRESULT STDMETHODCALLTYPE BeginWriting() override;
    HRESULT STDMETHODCALLTYPE EndWriting() override;
    HRESULT STDMETHODCALLTYPE AllocateSample(DWORD size, INSSBuffer** sample) override;
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD inputNumber, QWORD sampleTime, DWORD flags, INSSBuffer* sample) override;
    HRESULT STDMETHODCALLTYPE Flush() override;

    // IWMWriterAdvanced
    HRESULT STDMETHODCALLTYPE GetSinkCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetSink(DWORD index, IWMWriterSink** sink) override;
    HRESULT STDMETHODCALLTYPE AddSink(IWMWriterSink* sink) override;
    HRESULT STDMETHODCALLTYPE RemoveSink(IWMWriterSink* sink) override;
    // Samples are encoded here from PCM; already compressed ones are not taken.
    HRESULT STDMETHODCALLTYPE WriteStreamSample(WORD streamNumber, QWORD sampleTime, DWORD sampleSendTime,
                                                QWORD sampleDuration, DWORD flags, INSSBuffer* sample) override;
    HRESULT STDMETHODCALLTYPE SetLiveSource(BOOL live) override;
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL* realTime) override;
    HRESULT STDMETHODCALLTYPE GetWriterTime(QWORD* time) override;
    // Not kept by this writer.
    HRESULT STDMETHODCALLTYPE GetStatistics(WORD streamNumber, WM_WRITER_STATISTICS* statistics) override;
    HRESULT STDMETHODCALLTYPE SetSyncTolerance(DWORD milliseconds) override;
    HRESULT STDMETHODCALLTYPE GetSyncTolerance(DWORD* milliseconds) override;

    // IZemWriterSinks
    HRESULT STDMETHODCALLTYPE RemoveAllSinks() override;

private:
    // A sink of the run and how it takes the stream.
    struct RunSink {
        zem::atl::ComPtr<IWMWriterSink> sink;
        zem::atl::ComPtr<IZemPacketSink> ownSink;  // one of this runtime's, told what the writer knows
        bool host = false;                          // a host's own sink: its packets are its own copies
    };
    // Every sink of this run: the file sink first, then the added ones.
    std::vector<RunSink> MakeRunSinks() const;
    // The packet's bytes become the one buffer that this runtime's sinks share; a host's sinks get
    // a copy of their own, so that nothing they do with theirs reaches the others.
    HRESULT SendPacket(std::vector<uint8_t>& packet, uint32_t sendTimeMs);
    HRESULT SendHeader(const WriterHeaderValues& values, bool realTimeSinksToo);
    // Ends the run, finished or not; the first failure of any step.
    HRESULT StopWriting(bool finish);

    std::optional<WriterStreamPlan> plan_;
    MediaType inputType_;
    std::optional<std::filesystem::path> outputFile_;
    std::vector<zem::atl::ComPtr<IWMWriterSink>> sinks_;
    BOOL liveSource_ = FALSE;

    // While writing.
    bool writing_ = false;
    std::unique_ptr<WriterSession> session_;
    zem::atl::ComPtr<IWMWriterSink> fileSink_;
    std::vector<RunSink> runSinks_;
    bool hostSinks_ = false;  // a sink of runSinks_ is a host's
    WriterHeaderValues headerValues_;
    std::chrono::steady_clock::time_point clockStart_;
};

}  // namespace zem::wmf
