/*
 * Makes the media property objects handed to callers and reads a media type back out of any such
 * object. The two Create methods store a type, and for inputs a connection name, in a new object;
 * the shared template in the header serves the type from there. ReadMediaType goes the other way
 * and uses only the interface's methods, so it checks what an object hands back before using it.
 */
#include "profile_manager/media_props.h"

#include <array>
#include <vector>

#include "module/runtime_support.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

using namespace zem::atl;

std::span<const InterfaceEntry> OutputMediaProps::InterfaceTable() {
    static const std::array<InterfaceEntry, 2> table{
        InterfaceOf<OutputMediaProps, IWMOutputMediaProps>(),
        InterfaceOf<OutputMediaProps, IWMMediaProps, IWMOutputMediaProps>(),
    };
    return table;
}

HRESULT OutputMediaProps::Create(MediaType type, IWMOutputMediaProps** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<OutputMediaProps>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    object->mediaType_ = std::move(type);
    // The reference taken here belongs to the caller, who must release it.
    object->AddRef();
    *out = object;
    return S_OK;
}

// These names are empty, so a size query answers 1, for the NUL alone.
HRESULT OutputMediaProps::GetStreamGroupName(WCHAR* name, WORD* length) try { return CopyTextOut(u"", name, length); } ZEM_CATCH_RETURN()
HRESULT OutputMediaProps::GetConnectionName(WCHAR* name, WORD* length) try { return CopyTextOut(u"", name, length); } ZEM_CATCH_RETURN()

std::span<const InterfaceEntry> InputMediaProps::InterfaceTable() {
    static const std::array<InterfaceEntry, 2> table{
        InterfaceOf<InputMediaProps, IWMInputMediaProps>(),
        InterfaceOf<InputMediaProps, IWMMediaProps, IWMInputMediaProps>(),
    };
    return table;
}

HRESULT InputMediaProps::Create(MediaType type, std::u16string connectionName, IWMInputMediaProps** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<InputMediaProps>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    object->mediaType_ = std::move(type);
    object->connectionName_ = std::move(connectionName);
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT InputMediaProps::GetConnectionName(WCHAR* name, WORD* length) try {
    return CopyTextOut(connectionName_, name, length);
} ZEM_CATCH_RETURN()
HRESULT InputMediaProps::GetGroupName(WCHAR* name, WORD* length) try { return CopyTextOut(u"", name, length); } ZEM_CATCH_RETURN()

HRESULT ReadMediaType(IWMMediaProps* props, MediaType& out) {
    if (!props) return E_POINTER;
    try {
        DWORD size = 0;
        // The first call asks for the size only; the second fills a block that big. A size below
        // the fixed structure is refused, as its fields could not all be read.
        RETURN_IF_FAILED(props->GetMediaType(nullptr, &size));
        if (size < sizeof(WM_MEDIA_TYPE)) return E_INVALIDARG;
        // 8-byte aligned storage: the block starts with a structure holding pointers.
        std::vector<uint64_t> storage((size + 7) / 8);
        auto* block = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
        RETURN_IF_FAILED(props->GetMediaType(block, &size));
        const BYTE* begin = reinterpret_cast<const BYTE*>(storage.data());
        // The format must lie inside the block that was handed back.
        if (block->cbFormat > 0) {
            // cbFormat is compared with the size first, so the sum in the next test cannot run far
            // beyond the block. With cbFormat 0 the pointer is not looked at.
            if (block->pbFormat < begin + sizeof(WM_MEDIA_TYPE) || block->cbFormat > size ||
                block->pbFormat + block->cbFormat > begin + size)
                return E_INVALIDARG;
        }
        auto copied = MediaType::fromBlock(*block);
        if (!copied) return E_INVALIDARG;
        // Reached only when every check has passed; on failure the caller's value stays as it was.
        out = std::move(*copied);
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

}  // namespace zem::wmf
