// CloseFile: ends a read or a write and resets the lengths and positions. The format stays, so
// that a host can still see what was last open.
#include "common/errors.h"
#include "file/audio_file_wma3.h"

HRESULT CAudioFileWMA3::CloseFile() {
    if (status_ == kStatusClosed) return ReportFailure(zem::ZEM_E_INVALID_OPERATION);
    CloseOpenFile();
    return S_OK;
}

void CAudioFileWMA3::CloseOpenFile() {
    if (status_ == kStatusReading) {
        reader_->Close();
    } else if (status_ == kStatusWriting) {
        // Finishing is all that is left to do; there is nobody to tell if it fails.
        writer_->Flush();
        writer_->EndWriting();
    }
    record_.Duration = 0.0;
    status_ = kStatusClosed;
    record_.Size = 0;
    record_.Samples = 0;
    record_.Position = 0;
    DiscardCarryOver();
    timePosition_ = 0;
    samplePosition_ = 0;
}
