// INSSBuffer over bytes the buffer owns: a decoded sample handed out by the
// reader, or a block a writer allocates for its caller to fill.
#pragma once

#include <cstdint>
#include <vector>

#include "atl/atl.h"
#include "runtime/wmsdk.h"

namespace zem::wmf {

class SampleBuffer : public zem::atl::ObjectRoot, public INSSBuffer {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();

    // A buffer holding `bytes` (length = capacity = their size).
    static HRESULT Create(std::vector<uint8_t> bytes, INSSBuffer** out);
    // An empty buffer of `capacity` bytes, length 0, for a caller to fill.
    static HRESULT CreateEmpty(DWORD capacity, INSSBuffer** out);

    HRESULT STDMETHODCALLTYPE GetLength(DWORD* length) override;
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override;
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** buffer) override;
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override;

private:
    std::vector<uint8_t> bytes_;  // its size is the capacity
    DWORD length_ = 0;
};

}  // namespace zem::wmf
