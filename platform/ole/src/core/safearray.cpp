// SAFEARRAY: a descriptor followed by its bounds, with 16 bytes in front of it that hold
// the element type (in the last 4 bytes) or the interface identifier of interface arrays,
// as hosts written for Windows read them. Bounds are stored last dimension first; the
// first index varies fastest in memory, so only the last dimension can change size in place.
#include "ole/api.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include "catch_all.h"

namespace {

constexpr size_t kPrefixBytes = 16;
constexpr ULONG kMaxLocks = 0xFFFF;
// A vector's elements share the descriptor's block, one allocation for both (as Windows makes
// vectors); a resize moves them out into a block of their own.
constexpr USHORT kDataWithDescriptor = 0x2000;
constexpr size_t kVectorDataOffset = 64;  // from the block's start, past the prefix and the descriptor
static_assert(kVectorDataOffset >= kPrefixBytes + sizeof(SAFEARRAY) && kVectorDataOffset % 16 == 0);

// Vectors of a few elements, as a host makes and destroys one per call in a loop, share one
// block size, and each thread keeps the last such block it destroyed for the next one it makes:
// such a loop then costs no heap calls. Under the sanitizers every block goes back to the heap,
// so that they see each one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kKeepSpareBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kKeepSpareBlocks = false;
#else
constexpr bool kKeepSpareBlocks = true;
#endif
#else
constexpr bool kKeepSpareBlocks = true;
#endif
constexpr size_t kSpareBlockBytes = 256;  // prefix, descriptor and up to 192 bytes of elements
constexpr size_t kSmallVectorBlock = 64 * 1024;  // larger zeroed vectors come from calloc
static_assert(kSpareBlockBytes > kVectorDataOffset && kSpareBlockBytes % 16 == 0);

// The thread's spare block. Plain data, read without an initialisation check and (initial-exec)
// without a call into the loader.
struct SpareBlock {
    char* block = nullptr;
    // kSpareOpen once the release below is registered for the thread, kSpareClosed once the
    // thread's destructors have run (blocks then go back to the heap).
    unsigned char state = 0;
};
constexpr unsigned char kSpareOpen = 1, kSpareClosed = 2;
__attribute__((tls_model("initial-exec"))) thread_local SpareBlock tSpare;

// Gives the spare back when the thread ends; made on the first block kept.
struct SpareBlockRelease {
    void Arm() noexcept { tSpare.state = kSpareOpen; }
    ~SpareBlockRelease() {
        std::free(tSpare.block);
        tSpare.block = nullptr;
        tSpare.state = kSpareClosed;
    }
};
thread_local SpareBlockRelease tSpareRelease;

// A vector whose elements fit in a spare block (it was made in one).
inline bool fitsSpareBlock(const SAFEARRAY* array) noexcept {
    return array->cDims == 1 &&
           static_cast<size_t>(array->rgsabound[0].cElements) * array->cbElements <= kSpareBlockBytes - kVectorDataOffset;
}

// True when `block` (one of kSpareBlockBytes) became the thread's spare.
bool keepSpareBlock(char* block) noexcept {
    SpareBlock& spare = tSpare;
    if (spare.block != nullptr || spare.state == kSpareClosed) return false;
    if (spare.state != kSpareOpen) tSpareRelease.Arm();
    spare.block = block;
    return true;
}

size_t descriptorBytes(UINT dims) { return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

char* prefixOf(SAFEARRAY* array) { return reinterpret_cast<char*>(array) - kPrefixBytes; }

ULONG elementSizeOf(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
        case VT_VARIANT: return sizeof(VARIANT);
        case VT_DECIMAL: return sizeof(DECIMAL);
        default: return 0;
    }
}

USHORT featuresOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
        case VT_UNKNOWN: return FADF_HAVEIID | FADF_UNKNOWN;
        case VT_DISPATCH: return FADF_HAVEIID | FADF_DISPATCH;
        default: return FADF_HAVEVARTYPE;
    }
}

// Number of elements, or false when the product does not fit in memory sizes.
bool countElements(const SAFEARRAY* array, size_t* count) {
    size_t total = 1;
    for (USHORT i = 0; i < array->cDims; ++i) {
        if (__builtin_mul_overflow(total, static_cast<size_t>(array->rgsabound[i].cElements), &total)) return false;
    }
    *count = total;
    return true;
}

size_t elementCount(const SAFEARRAY* array) {
    size_t count = 0;
    countElements(array, &count);
    return count;
}

bool dataBytes(const SAFEARRAY* array, size_t* bytes) {
    size_t count;
    return countElements(array, &count) && !__builtin_mul_overflow(count, static_cast<size_t>(array->cbElements), bytes);
}

// The descriptor in a zeroed block that starts with the prefix.
SAFEARRAY* placeDescriptor(char* block, UINT dims, USHORT features, VARTYPE vt, ULONG elementSize) {
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kPrefixBytes);
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = features;
    array->cbElements = elementSize;
    if (features & FADF_HAVEVARTYPE) {
        const uint32_t stored = vt;
        std::memcpy(block + kPrefixBytes - sizeof stored, &stored, sizeof stored);
    }
    if (features & FADF_HAVEIID) {
        const IID& iid = (features & FADF_DISPATCH) ? IID_IDispatch : IID_IUnknown;
        std::memcpy(block, &iid, sizeof iid);
    }
    return array;
}

SAFEARRAY* allocateDescriptor(UINT dims, USHORT features, VARTYPE vt, ULONG elementSize) {
    auto* block = static_cast<char*>(std::calloc(1, kPrefixBytes + descriptorBytes(dims)));
    if (block == nullptr) return nullptr;
    return placeDescriptor(block, dims, features, vt, elementSize);
}

void freeDescriptor(SAFEARRAY* array) { std::free(prefixOf(array)); }

// Gives back what the elements [first, last) own, leaving them zeroed.
void releaseElements(SAFEARRAY* array, size_t first, size_t last) {
    if (array->pvData == nullptr) return;
    char* data = static_cast<char*>(array->pvData);
    // Plain elements own nothing: audio arrays of many megabytes are freed without a walk.
    if ((array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)) == 0) {
        std::memset(data + first * array->cbElements, 0, (last - first) * array->cbElements);
        return;
    }
    for (size_t i = first; i < last; ++i) {
        char* cell = data + i * array->cbElements;
        if (array->fFeatures & FADF_BSTR) {
            BSTR text;
            std::memcpy(&text, cell, sizeof text);
            SysFreeString(text);
        } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown* object;
            std::memcpy(&object, cell, sizeof object);
            if (object != nullptr) object->Release();
        } else if (array->fFeatures & FADF_VARIANT) {
            VariantClear(reinterpret_cast<VARIANT*>(cell));
        }
    }
    std::memset(data + first * array->cbElements, 0, (last - first) * array->cbElements);
}

bool ownsData(const SAFEARRAY* array) {
    return (array->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)) == 0;
}

// Copies one element from `from` into the zeroed cell `to`, taking its own reference or copy.
HRESULT copyElement(USHORT features, ULONG size, const char* from, char* to) {
    if (features & FADF_BSTR) {
        BSTR text;
        std::memcpy(&text, from, sizeof text);
        BSTR copy = nullptr;
        if (text != nullptr) {
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
            if (copy == nullptr) return E_OUTOFMEMORY;
        }
        std::memcpy(to, &copy, sizeof copy);
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* object;
        std::memcpy(&object, from, sizeof object);
        if (object != nullptr) object->AddRef();
        std::memcpy(to, &object, sizeof object);
    } else if (features & FADF_VARIANT) {
        auto* target = reinterpret_cast<VARIANT*>(to);
        VariantInit(target);
        return VariantCopy(target, reinterpret_cast<const VARIANT*>(from));
    } else {
        std::memcpy(to, from, size);
    }
    return S_OK;
}

// Offset of the element at `indices` (indices[0] for the first dimension), or false if out of bounds.
bool cellIndex(const SAFEARRAY* array, const LONG* indices, size_t* index) {
    size_t position = 0;
    size_t stride = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - 1 - d];
        const int64_t offset = static_cast<int64_t>(indices[d]) - bound.lLbound;
        if (offset < 0 || offset >= static_cast<int64_t>(bound.cElements)) return false;
        position += static_cast<size_t>(offset) * stride;
        stride *= bound.cElements;
    }
    *index = position;
    return true;
}

}  // namespace

ZEM_OLE_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) try {
    const ULONG elementSize = elementSizeOf(vt);
    if (elementSize == 0 || dims == 0 || dims > std::numeric_limits<USHORT>::max() || bounds == nullptr) return nullptr;
    SAFEARRAY* array = allocateDescriptor(dims, featuresOf(vt), vt, elementSize);
    if (array == nullptr) return nullptr;
    for (UINT i = 0; i < dims; ++i) array->rgsabound[dims - 1 - i] = bounds[i];
    size_t bytes;
    if (!dataBytes(array, &bytes) || (array->pvData = std::calloc(1, bytes == 0 ? 1 : bytes)) == nullptr) {
        freeDescriptor(array);
        return nullptr;
    }
    return array;
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

namespace {

// The vector's descriptor in `block`, of which the prefix and descriptor are zeroed here and the
// elements by the caller.
inline __attribute__((always_inline)) SAFEARRAY* placeVector(char* block, VARTYPE vt, USHORT features, ULONG elementSize, LONG lowerBound, ULONG elements) {
    std::memset(block, 0, kVectorDataOffset);
    SAFEARRAY* array = placeDescriptor(block, 1, features | kDataWithDescriptor, vt, elementSize);
    array->rgsabound[0] = SAFEARRAYBOUND{elements, lowerBound};
    array->pvData = block + kVectorDataOffset;
    return array;
}

bool ownsElements(USHORT features) { return features & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT); }

// A vector in a block of its own: createVector without a spare.
__attribute__((noinline)) SAFEARRAY* createVectorFromHeap(VARTYPE vt, LONG lowerBound, ULONG elements, size_t bytes,
                                                          size_t total, bool zeroData) {
    const USHORT features = featuresOf(vt);
    zeroData = zeroData || ownsElements(features);
    char* block = nullptr;
    if (kKeepSpareBlocks && total <= kSpareBlockBytes) {
        // Made in the one small size, so that it can become a spare.
        block = static_cast<char*>(std::malloc(kSpareBlockBytes));
    } else if (total <= kSmallVectorBlock || !zeroData) {
        // Small blocks come from the allocator's per-thread cache, which calloc passes by.
        block = static_cast<char*>(std::malloc(total));
    } else {
        block = static_cast<char*>(std::calloc(1, total));
        if (block == nullptr) return nullptr;
        return placeVector(block, vt, features, elementSizeOf(vt), lowerBound, elements);
    }
    if (block == nullptr) return nullptr;
    // Zeroed in two parts, which the compiler does not fold back into calloc.
    if (zeroData) std::memset(block + kVectorDataOffset, 0, bytes);
    return placeVector(block, vt, features, elementSizeOf(vt), lowerBound, elements);
}

// A vector in one block with its descriptor. `zeroData` false leaves plain elements as the heap
// gave them; elements that own something are zeroed whatever it says.
inline __attribute__((always_inline)) SAFEARRAY* createVector(VARTYPE vt, LONG lowerBound, ULONG elements, bool zeroData) {
    const ULONG elementSize = elementSizeOf(vt);
    if (elementSize == 0) return nullptr;
    size_t bytes = 0;
    size_t total = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(elements), static_cast<size_t>(elementSize), &bytes) ||
        __builtin_add_overflow(bytes, kVectorDataOffset, &total))
        return nullptr;
    if (kKeepSpareBlocks && total <= kSpareBlockBytes && tSpare.block != nullptr) {
        // The thread's spare, without a call.
        char* block = tSpare.block;
        tSpare.block = nullptr;
        const USHORT features = featuresOf(vt);
        if (zeroData || ownsElements(features)) {
            for (size_t done = 0; done < bytes; done += 64) std::memset(block + kVectorDataOffset + done, 0, 64);
        }
        return placeVector(block, vt, features, elementSize, lowerBound, elements);
    }
    return createVectorFromHeap(vt, lowerBound, elements, bytes, total, zeroData);
}

}  // namespace

ZEM_OLE_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) try {
    return createVector(vt, lowerBound, elements, true);
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

ZEM_OLE_API SAFEARRAY* ZemSafeArrayCreateVectorToFill(VARTYPE vt, LONG lowerBound, ULONG elements) try {
    return createVector(vt, lowerBound, elements, false);
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

namespace {

// SafeArrayDestroy of an array that did not become the thread's spare at once.
__attribute__((noinline)) HRESULT destroyArray(SAFEARRAY* array) {
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if (ownsData(array)) {
        // Plain elements own nothing and need no zeroing before they go.
        if (ownsElements(array->fFeatures)) releaseElements(array, 0, elementCount(array));
        if (!(array->fFeatures & kDataWithDescriptor)) {
            std::free(array->pvData);
        } else if (kKeepSpareBlocks && fitsSpareBlock(array) && keepSpareBlock(prefixOf(array))) {
            return S_OK;
        }
    }
    freeDescriptor(array);
    return S_OK;
}

}  // namespace

ZEM_OLE_API HRESULT SafeArrayDestroy(SAFEARRAY* array) try {
    if (array == nullptr) return S_OK;
    // A small unlocked vector of plain elements becomes the thread's spare if it has none.
    constexpr USHORT kNotPlainVector = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED | FADF_BSTR | FADF_UNKNOWN |
                                       FADF_DISPATCH | FADF_VARIANT | kDataWithDescriptor;
    if (kKeepSpareBlocks && (array->fFeatures & kNotPlainVector) == kDataWithDescriptor && array->cLocks == 0 &&
        fitsSpareBlock(array) && tSpare.block == nullptr && tSpare.state == kSpareOpen) {
        tSpare.block = prefixOf(array);
        return S_OK;
    }
    return destroyArray(array);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* newBound) try {
    if (array == nullptr || newBound == nullptr || array->cDims == 0) return E_INVALIDARG;
    if (array->cLocks > 0 || (array->fFeatures & FADF_FIXEDSIZE) || !ownsData(array)) return DISP_E_ARRAYISLOCKED;
    const size_t oldCount = elementCount(array);
    size_t otherDims = 1;
    for (USHORT i = 1; i < array->cDims; ++i) otherDims *= array->rgsabound[i].cElements;
    size_t newCount;
    size_t newBytes;
    if (__builtin_mul_overflow(static_cast<size_t>(newBound->cElements), otherDims, &newCount) ||
        __builtin_mul_overflow(newCount, static_cast<size_t>(array->cbElements), &newBytes)) {
        return E_OUTOFMEMORY;
    }
    void* data = nullptr;
    if (array->fFeatures & kDataWithDescriptor) {
        data = std::malloc(newBytes == 0 ? 1 : newBytes);
        if (data == nullptr) return E_OUTOFMEMORY;
        if (newCount < oldCount) releaseElements(array, newCount, oldCount);
        std::memcpy(data, array->pvData, std::min(newCount, oldCount) * array->cbElements);
        array->fFeatures &= ~kDataWithDescriptor;
    } else {
        if (newCount < oldCount) releaseElements(array, newCount, oldCount);
        data = std::realloc(array->pvData, newBytes == 0 ? 1 : newBytes);
        if (data == nullptr) return E_OUTOFMEMORY;
    }
    if (newCount > oldCount) {
        std::memset(static_cast<char*>(data) + oldCount * array->cbElements, 0, (newCount - oldCount) * array->cbElements);
    }
    array->pvData = data;
    array->rgsabound[0] = *newBound;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API UINT SafeArrayGetDim(SAFEARRAY* array) try {
    return array == nullptr ? 0 : array->cDims;
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API UINT SafeArrayGetElemsize(SAFEARRAY* array) try {
    return array == nullptr ? 0 : array->cbElements;
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound) try {
    if (array == nullptr || lowerBound == nullptr) return E_INVALIDARG;
    if (dim == 0 || dim > array->cDims) return DISP_E_BADINDEX;
    *lowerBound = array->rgsabound[array->cDims - dim].lLbound;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound) try {
    if (array == nullptr || upperBound == nullptr) return E_INVALIDARG;
    if (dim == 0 || dim > array->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - dim];
    *upperBound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) try {
    if (array == nullptr || vt == nullptr) return E_INVALIDARG;
    const USHORT f = array->fFeatures;
    if (f & FADF_RECORD) {
        *vt = VT_RECORD;
    } else if (f & FADF_HAVEIID) {
        *vt = (f & FADF_DISPATCH) ? VT_DISPATCH : VT_UNKNOWN;
    } else if (f & FADF_HAVEVARTYPE) {
        uint32_t stored;
        std::memcpy(&stored, reinterpret_cast<char*>(array) - sizeof stored, sizeof stored);
        *vt = static_cast<VARTYPE>(stored);
    } else if (f & FADF_BSTR) {
        *vt = VT_BSTR;
    } else if (f & FADF_VARIANT) {
        *vt = VT_VARIANT;
    } else if (f & FADF_DISPATCH) {
        *vt = VT_DISPATCH;
    } else if (f & FADF_UNKNOWN) {
        *vt = VT_UNKNOWN;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayLock(SAFEARRAY* array) try {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks >= kMaxLocks) return E_UNEXPECTED;
    ++array->cLocks;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayUnlock(SAFEARRAY* array) try {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) try {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array) try {
    return SafeArrayUnlock(array);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) try {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    if (array == nullptr) return S_OK;
    if (array->cDims == 0 || array->cbElements == 0) return E_INVALIDARG;
    if (array->fFeatures & FADF_RECORD) return E_NOTIMPL;
    VARTYPE vt = VT_EMPTY;
    const USHORT kept =
        array->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED | FADF_FIXEDSIZE | kDataWithDescriptor);
    if (kept & FADF_HAVEVARTYPE) SafeArrayGetVartype(array, &vt);
    SAFEARRAY* result = allocateDescriptor(array->cDims, kept, vt, array->cbElements);
    if (result == nullptr) return E_OUTOFMEMORY;
    if (kept & FADF_HAVEIID) std::memcpy(prefixOf(result), prefixOf(array), sizeof(IID));
    std::memcpy(result->rgsabound, array->rgsabound, array->cDims * sizeof(SAFEARRAYBOUND));
    size_t bytes;
    if (!dataBytes(array, &bytes) || (result->pvData = std::calloc(1, bytes == 0 ? 1 : bytes)) == nullptr) {
        freeDescriptor(result);
        return E_OUTOFMEMORY;
    }
    const size_t count = elementCount(array);
    const char* from = static_cast<const char*>(array->pvData);
    char* to = static_cast<char*>(result->pvData);
    for (size_t i = 0; i < count && from != nullptr; ++i) {
        const HRESULT hr = copyElement(kept, array->cbElements, from + i * array->cbElements, to + i * array->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) try {
    if (array == nullptr || indices == nullptr || value == nullptr) return E_INVALIDARG;
    size_t index;
    if (!cellIndex(array, indices, &index)) return DISP_E_BADINDEX;
    const char* cell = static_cast<const char*>(array->pvData) + index * array->cbElements;
    return copyElement(array->fFeatures, array->cbElements, cell, static_cast<char*>(value));
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) try {
    if (array == nullptr || indices == nullptr) return E_INVALIDARG;
    size_t index;
    if (!cellIndex(array, indices, &index)) return DISP_E_BADINDEX;
    char* cell = static_cast<char*>(array->pvData) + index * array->cbElements;
    const USHORT f = array->fFeatures;
    // Texts and interfaces are passed by value (the BSTR or the pointer itself), everything
    // else by address, as automation callers pass them.
    if (f & FADF_BSTR) {
        auto text = static_cast<BSTR>(value);
        BSTR copy = nullptr;
        if (text != nullptr) {
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
            if (copy == nullptr) return E_OUTOFMEMORY;
        }
        BSTR old;
        std::memcpy(&old, cell, sizeof old);
        SysFreeString(old);
        std::memcpy(cell, &copy, sizeof copy);
    } else if (f & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* object = static_cast<IUnknown*>(value);
        if (object != nullptr) object->AddRef();
        IUnknown* old;
        std::memcpy(&old, cell, sizeof old);
        std::memcpy(cell, &object, sizeof object);
        if (old != nullptr) old->Release();
    } else if (f & FADF_VARIANT) {
        if (value == nullptr) return E_INVALIDARG;
        return VariantCopy(reinterpret_cast<VARIANT*>(cell), static_cast<const VARIANT*>(value));
    } else {
        if (value == nullptr) return E_INVALIDARG;
        std::memcpy(cell, value, array->cbElements);
    }
    return S_OK;
} ZEM_OLE_CATCH_RETURN()
