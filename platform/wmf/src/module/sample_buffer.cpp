/*
 * Wraps a block of bytes in a reference-counted INSSBuffer. The factories lead to CreateOver,
 * which moves the block into the new object and fixes the pointer, capacity and length that the
 * interface methods then hand out. Capacity stays as set there, while SetLength moves the length
 * within it. A buffer made with a pool gives its PCM block back to that pool on destruction.
 */
#include "module/sample_buffer.h"

#include <array>
#include <atomic>
#include <limits>
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

std::span<const InterfaceEntry> SampleBuffer::InterfaceTable() {
    static const std::array<InterfaceEntry, 1> table{InterfaceOf<SampleBuffer, INSSBuffer>()};
    return table;
}

template <class Bytes>
HRESULT SampleBuffer::CreateOver(Bytes bytes, INSSBuffer** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The interface counts in DWORD, so a block above 4,294,967,295 bytes is refused before the
    // object is made and before the narrowing casts below.
    if (bytes.size() > std::numeric_limits<DWORD>::max()) return E_INVALIDARG;
    // The writer's packets are let go on the network's thread as well as the writer's.
    ComObject<SampleBuffer, std::atomic<ULONG>>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    object->length_ = static_cast<DWORD>(bytes.size());
    object->capacity_ = object->length_;
    // The moved-in vector keeps its block, so the pointer stays valid.
    object->bytes_ = std::move(bytes);
    object->data_ = std::get<Bytes>(object->bytes_).data();
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT SampleBuffer::Create(std::vector<uint8_t> bytes, INSSBuffer** out) { return CreateOver(std::move(bytes), out); }

HRESULT SampleBuffer::Create(zem::base::UninitialisedBytes bytes, INSSBuffer** out) { return CreateOver(std::move(bytes), out); }

HRESULT SampleBuffer::Create(zem::base::UninitialisedBytes bytes, std::shared_ptr<PcmPool> pool, INSSBuffer** out) {
    RETURN_IF_FAILED(CreateOver(std::move(bytes), out));
    // The cast holds because CreateOver has just made this very object. The pool is attached only
    // after that succeeded, so a failed call returns nothing to it.
    static_cast<SampleBuffer*>(*out)->pool_ = std::move(pool);
    return S_OK;
}

SampleBuffer::~SampleBuffer() {
    if (!pool_) return;
    // get_if yields null when the variant holds the plain vector, so only a PCM block goes to the
    // pool.
    if (auto* pcm = std::get_if<zem::base::UninitialisedBytes>(&bytes_)) pool_->give(std::move(*pcm));
}

HRESULT SampleBuffer::CreateUnfilled(DWORD size, INSSBuffer** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        return Create(zem::base::UninitialisedBytes(size), out);
    }
    ZEM_CATCH_RETURN()
}

HRESULT SampleBuffer::CreateEmpty(DWORD capacity, INSSBuffer** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        INSSBuffer* made = nullptr;
        RETURN_IF_FAILED(CreateUnfilled(capacity, &made));
        // Capacity keeps the full size while the length starts at 0: after CreateEmpty(1000),
        // GetMaxLength gives 1000 and SetLength accepts 0 to 1000.
        static_cast<SampleBuffer*>(made)->length_ = 0;
        *out = made;
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

HRESULT SampleBuffer::GetLength(DWORD* length) try {
    if (!length) return E_POINTER;
    *length = length_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SampleBuffer::SetLength(DWORD length) try {
    if (length > capacity_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SampleBuffer::GetMaxLength(DWORD* length) try {
    if (!length) return E_POINTER;
    *length = capacity_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SampleBuffer::GetBuffer(BYTE** buffer) try {
    if (!buffer) return E_POINTER;
    *buffer = data_;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT SampleBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) try {
    if (!buffer || !length) return E_POINTER;
    *buffer = data_;
    *length = length_;
    return S_OK;
} ZEM_CATCH_RETURN()

}  // namespace zem::wmf
