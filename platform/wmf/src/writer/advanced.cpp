// IWMWriterAdvanced: the added sinks and the writer's clock; IZemWriterSinks.
#include "writer/writer.h"

#include <algorithm>
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

HRESULT Writer::GetSinkCount(DWORD* count) try {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(sinks_.size());
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::GetSink(DWORD index, IWMWriterSink** sink) try {
    if (!sink) return E_POINTER;
    *sink = nullptr;
    if (index >= sinks_.size()) return E_INVALIDARG;
    return sinks_[index].CopyTo(sink);
} ZEM_CATCH_RETURN()

HRESULT Writer::AddSink(IWMWriterSink* sink) try {
    if (!sink) return E_POINTER;
    // A sink that joins in the middle would have missed the header.
    if (writing_) return NS_E_INVALID_REQUEST;
    // Identity is the raw interface pointer. Adding a sink already in the list succeeds without a
    // second entry, so it does not get every packet twice.
    for (const auto& held : sinks_)
        if (held.get() == sink) return S_OK;
    sinks_.emplace_back(sink);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::RemoveSink(IWMWriterSink* sink) try {
    if (!sink) return E_POINTER;
    // BeginWriting copies this list into runSinks_ and the run works from that copy. Refusing
    // changes while writing keeps the two the same.
    if (writing_) return NS_E_INVALID_REQUEST;
    auto found = std::find_if(sinks_.begin(), sinks_.end(), [sink](const auto& held) { return held.get() == sink; });
    // Unlike adding a sink twice, removing one that is not in the list is an error.
    if (found == sinks_.end()) return E_INVALIDARG;
    sinks_.erase(found);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::RemoveAllSinks() try {
    if (writing_) return NS_E_INVALID_REQUEST;
    sinks_.clear();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::WriteStreamSample(WORD, QWORD, DWORD, QWORD, DWORD, INSSBuffer* sample) try {
    // The pointer is checked first, so null gives E_POINTER even though the call is not
    // implemented.
    if (!sample) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

HRESULT Writer::GetStatistics(WORD, WM_WRITER_STATISTICS* statistics) try {
    if (!statistics) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

HRESULT Writer::SetSyncTolerance(DWORD) try { return E_NOTIMPL; } ZEM_CATCH_RETURN()

HRESULT Writer::GetSyncTolerance(DWORD* milliseconds) try {
    if (!milliseconds) return E_POINTER;
    return E_NOTIMPL;
} ZEM_CATCH_RETURN()

HRESULT Writer::SetLiveSource(BOOL live) try {
    liveSource_ = live;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::IsRealTime(BOOL* realTime) try {
    if (!realTime) return E_POINTER;
    *realTime = FALSE;
    // One real-time sink is enough for TRUE, and no sinks at all gives FALSE. The writer's own
    // file sink is not asked; it would answer FALSE and change nothing.
    for (const auto& sink : sinks_) {
        BOOL sinkRealTime = FALSE;
        // A sink that fails the question counts as not real-time and does not fail the call.
        if (SUCCEEDED(sink->IsRealTime(&sinkRealTime)) && sinkRealTime) *realTime = TRUE;
    }
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT Writer::GetWriterTime(QWORD* time) try {
    if (!time) return E_POINTER;
    // Outside a run the time is 0. BeginWriting sets clockStart_ only after the sinks took the
    // header, just before it sets writing_.
    if (!writing_) {
        *time = 0;
        return S_OK;
    }
    // The steady clock does not jump when the system time is changed. The result is in 100-ns
    // units: 1.5 s is 1,500,000,000 ns, which gives 15,000,000.
    const auto elapsed = std::chrono::steady_clock::now() - clockStart_;
    *time = static_cast<QWORD>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100);
    return S_OK;
} ZEM_CATCH_RETURN()

}  // namespace zem::wmf
