// CloseFile: ends a read or a write and resets the lengths and positions. The format stays, so
// that a host can still see what was last open.
#include "common/errors.h"
#include "file/audio_file_wma3.h"
#include "atl/hresult_propagation.h"

HRESULT CAudioFileWMA3::CloseFile() try {
    if (status_ == kStatusClosed) return ReportFailure(zem::ZEM_E_INVALID_OPERATION);
    // A file that could not be finished is no file: the host hears of it, and the object is
    // closed all the same.
    if (!CloseOpenFile()) return ReportFailure(zem::ZEM_E_CODEC);
    return S_OK;
} ZEM_CATCH_RETURN()

bool CAudioFileWMA3::CloseOpenFile() {
    bool finished = true;
    if (status_ == kStatusReading) {
        reader_->Close();
    } else if (status_ == kStatusWriting) {
        const bool drained = DrainConverter();
        const HRESULT flushed = writer_->Flush();
        const HRESULT ended = writer_->EndWriting();
        finished = drained && SUCCEEDED(flushed) && SUCCEEDED(ended);
    }
    record_.Duration = 0.0;
    status_ = kStatusClosed;
    record_.Size = 0;
    record_.Samples = 0;
    record_.Position = 0;
    DiscardCarryOver();
    timePosition_ = 0;
    samplePosition_ = 0;
    return finished;
}
