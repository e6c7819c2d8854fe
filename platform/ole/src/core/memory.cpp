// Task memory: the allocator whose blocks cross module boundaries ([out] texts, arrays of names).
#include "ole/api.h"

#include <cstdlib>

ZEM_OLE_API void* CoTaskMemAlloc(size_t size) {
    // A zero-byte request still yields a block the caller may free, as callers expect.
    return std::malloc(size == 0 ? 1 : size);
}

ZEM_OLE_API void* CoTaskMemRealloc(void* block, size_t size) {
    if (block != nullptr && size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size == 0 ? 1 : size);
}

ZEM_OLE_API void CoTaskMemFree(void* block) { std::free(block); }
