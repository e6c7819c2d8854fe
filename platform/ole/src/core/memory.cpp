// Task memory: the allocator whose blocks cross module boundaries ([out] texts, arrays of names).
#include "ole/api.h"

#include <cstdlib>
#include "catch_all.h"

ZEM_OLE_API void* CoTaskMemAlloc(size_t size) try {
    // A zero-byte request still yields a block the caller may free, as callers expect.
    return std::malloc(size == 0 ? 1 : size);
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

ZEM_OLE_API void* CoTaskMemRealloc(void* block, size_t size) try {
    if (block != nullptr && size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size == 0 ? 1 : size);
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

ZEM_OLE_API void CoTaskMemFree(void* block) try { std::free(block); } ZEM_OLE_CATCH_VOID()
