// ReadFile: hands out decoded PCM in blocks of exactly the number of frames asked for, each after
// the wave-format header of the PCM. Frames that a runtime sample yields beyond the request wait
// in the carry-over buffer for the next call.
#include <cstring>
#include <limits>

#include "common/errors.h"
#include "file/audio_file_wma3.h"
#include "position_arithmetic.h"

using zem::atl::ComPtr;
using zem::atl::SafeArrayPtr;

namespace {

// The array a refused or failed read hands out, so that the caller always owns an array.
HRESULT HandOutEmptyArray(SAFEARRAY** out) {
    *out = SafeArrayCreateVector(VT_UI1, 0, 0);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

void CAudioFileWMA3::UpdatePositionFromSamples() noexcept {
    record_.Position =
        zem::file::DivideOrZero(zem::file::WrappingMultiply(record_.Size, samplePosition_), record_.Samples);
    PositionSteps& s = positionSteps_;
    s.valid = record_.Size >= 0 && record_.Samples > 0 && samplePosition_ >= 0 &&
              !__builtin_mul_overflow(record_.Size, samplePosition_, &s.product);
    if (!s.valid) return;
    s.size = record_.Size;
    s.samples = record_.Samples;
    s.position = record_.Position;
    s.remainder = s.product - record_.Position * record_.Samples;
}

void CAudioFileWMA3::AdvancePositionBy(ULONG frames) noexcept {
    samplePosition_ = zem::file::WrappingAdd(samplePosition_, frames);
    PositionSteps& s = positionSteps_;
    LONGLONG step = 0;
    // Without overflow the product grows by Size x frames and the quotient by what the
    // remainder gains: the same Position as the division, in non-negative numbers.
    if (s.valid && s.size == record_.Size && s.samples == record_.Samples && s.position == record_.Position &&
        !__builtin_mul_overflow(s.size, static_cast<LONGLONG>(frames), &step) &&
        !__builtin_add_overflow(s.product, step, &s.product)) {
        s.remainder += step;  // at most the product: no overflow
        if (s.remainder >= s.samples) {
            s.position += s.remainder / s.samples;
            s.remainder %= s.samples;
        }
        record_.Position = s.position;
        return;
    }
    UpdatePositionFromSamples();
}

HRESULT CAudioFileWMA3::ReadFile(LONG Size, SAFEARRAY** Array) try {
    if (!Array) return E_POINTER;
    // A read that the last sample's surplus covers, as in a loop of reads of a few frames: the
    // runtime is not asked for anything, and the work is the array, two copies and the position.
    // Everything else (refusals and failures included) takes the full path below.
    const size_t frameBytes = static_cast<size_t>(record_.BlockAlign > 0 ? record_.BlockAlign : 0);
    const size_t headerBytes = FormatHeaderSize();
    const size_t total = frameBytes * static_cast<ULONG>(Size) + headerBytes;
    if (status_ == kStatusReading && Size >= 0 && frameBytes != 0 && carryOver_.Count() >= static_cast<ULONG>(Size) &&
        total <= std::numeric_limits<ULONG>::max()) {
        SAFEARRAY* result = zem::atl::CreateByteVectorToFill(static_cast<ULONG>(total));
        if (!result) {
            HandOutEmptyArray(Array);
            return E_OUTOFMEMORY;
        }
        BYTE* bytes = static_cast<BYTE*>(result->pvData);
        zem::file::CopyFewBytes(bytes, formatBuffer_, headerBytes);
        carryOver_.Take(bytes + headerBytes, static_cast<ULONG>(Size), frameBytes);
        AdvancePositionBy(static_cast<ULONG>(Size));
        *Array = result;
        return S_OK;
    }
    return ReadThroughRuntime(Size, Array);
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::ReadThroughRuntime(LONG Size, SAFEARRAY** Array) try {
    *Array = nullptr;
    // Every way out that hands out no result array, an exception included, hands out an empty one.
    zem::atl::ScopeExit emptyUnlessHandedOut([Array] {
        if (!*Array) HandOutEmptyArray(Array);
    });
    if (status_ != kStatusReading) return ReportFailure(zem::ZEM_E_INVALID_OPERATION);
    // Nothing meaningful can be read for a negative count; the stream stays where it is.
    if (Size < 0) return E_INVALIDARG;
    const size_t frameBytes = static_cast<size_t>(record_.BlockAlign > 0 ? record_.BlockAlign : 0);
    if (frameBytes == 0) return ReportFailure(zem::ZEM_E_CODEC);
    const ULONG wanted = static_cast<ULONG>(Size);
    const size_t headerBytes = FormatHeaderSize();
    // In checked arithmetic: a 32-bit size_t would wrap for a large count.
    size_t total = 0;
    SafeArrayPtr result;
    if (!__builtin_mul_overflow(frameBytes, static_cast<size_t>(wanted), &total) &&
        !__builtin_add_overflow(total, headerBytes, &total) && total <= std::numeric_limits<ULONG>::max())
        result.Attach(zem::atl::CreateByteVectorToFill(static_cast<ULONG>(total)));
    RETURN_IF_NULL_ALLOC(result.get());
    ULONG delivered = 0;
    {
        // The array is this call's own until it is handed out: written without a lock.
        BYTE* bytes = static_cast<BYTE*>(result.get()->pvData);
        zem::file::CopyFewBytes(bytes, formatBuffer_, headerBytes);
        BYTE* data = bytes + headerBytes;

        if (carryOver_.Count() >= wanted) {
            // Served from what the last sample left over; the runtime is not asked for anything.
            carryOver_.Take(data, wanted, frameBytes);
            AdvancePositionBy(wanted);
            *Array = result.Detach();
            return S_OK;
        }
        delivered = carryOver_.Count();
        if (delivered != 0) std::memcpy(data, carryOver_.Data(), frameBytes * delivered);
        carryOver_.Clear();

        bool endOfStream = false;
        while (delivered < wanted) {
            ComPtr<INSSBuffer> sample;
            QWORD sampleTime = 0;
            QWORD sampleDuration = 0;
            DWORD flags = 0;
            DWORD output = 0;
            WORD stream = 0;
            const HRESULT hr = reader_->GetNextSample(readerStreamNumber_, sample.put(), &sampleTime,
                                                      &sampleDuration, &flags, &output, &stream);
            if (hr == NS_E_NO_MORE_SAMPLES) {
                endOfStream = true;
                break;
            }
            BYTE* pcm = nullptr;
            DWORD length = 0;
            if (FAILED(hr) || !sample || FAILED(sample->GetBufferAndLength(&pcm, &length)) || (!pcm && length)) {
                // The frames of this call are lost; the positions stay where the last good read left them.
                result.Reset();
                return ReportFailure(zem::ZEM_E_CODEC);
            }
            const size_t frames = length / frameBytes;
            if (delivered + frames < wanted) {
                if (frames != 0) std::memcpy(data + frameBytes * delivered, pcm, frameBytes * frames);
                delivered += static_cast<ULONG>(frames);
                continue;
            }
            const size_t used = wanted - delivered;
            std::memcpy(data + frameBytes * delivered, pcm, frameBytes * used);
            if (!carryOver_.Fill(pcm + frameBytes * used, frames - used, frameBytes)) {
                result.Reset();
                return E_OUTOFMEMORY;
            }
            delivered = wanted;
        }
        if (endOfStream && delivered < wanted) {
            SAFEARRAYBOUND bound{static_cast<ULONG>(headerBytes + frameBytes * delivered), 0};
            RETURN_IF_FAILED(SafeArrayRedim(result.get(), &bound));
        }
    }
    AdvancePositionBy(delivered);
    *Array = result.Detach();
    return S_OK;
} ZEM_CATCH_RETURN()
