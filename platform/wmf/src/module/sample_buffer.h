// INSSBuffer over bytes the buffer owns: a decoded sample handed out by the
// reader, a data packet of the writer, or a block a writer or sink allocates for
// its caller to fill.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "atl/atl.h"
#include "reader/pcm_pool.h"
#include "wmf/wmsdk.h"
#include "zem/base/uninitialised_allocator.h"

namespace zem::wmf {

class SampleBuffer : public zem::atl::ObjectRoot, public INSSBuffer {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();

    // A buffer holding `bytes` (length = capacity = their size).
    static HRESULT Create(std::vector<uint8_t> bytes, INSSBuffer** out);
    static HRESULT Create(zem::base::UninitialisedBytes bytes, INSSBuffer** out);
    // Decoded PCM whose buffer goes back to `pool` when the sample is released.
    static HRESULT Create(zem::base::UninitialisedBytes bytes, std::shared_ptr<PcmPool> pool, INSSBuffer** out);
    ~SampleBuffer();
    // A buffer of `size` bytes (length = capacity = size) for a caller that writes every one
    // of them: the bytes are left as the heap gives them, not zeroed first.
    static HRESULT CreateUnfilled(DWORD size, INSSBuffer** out);
    // An empty buffer of `capacity` bytes, length 0, for a caller to fill (not zeroed either).
    static HRESULT CreateEmpty(DWORD capacity, INSSBuffer** out);

    HRESULT STDMETHODCALLTYPE GetLength(DWORD* length) override;
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override;
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** buffer) override;
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override;

private:
    template <class Bytes>
    static HRESULT CreateOver(Bytes bytes, INSSBuffer** out);

    // Decoded PCM comes as UninitialisedBytes, everything else as a plain vector; its size is the capacity.
    std::variant<std::vector<uint8_t>, zem::base::UninitialisedBytes> bytes_;
    std::shared_ptr<PcmPool> pool_;
    BYTE* data_ = nullptr;
    DWORD capacity_ = 0;
    DWORD length_ = 0;
};

}  // namespace zem::wmf
