#include "header/header_info.h"

#include <algorithm>
#include <limits>

#include "atl/hresult_propagation.h"
#include "module/runtime_support.h"

namespace zem::wmf::header_info {

namespace {

// Counts and indices are WORDs: a header with more attributes than that shows the first 65535.
WORD clampCount(size_t count) {
    return static_cast<WORD>(std::min<size_t>(count, std::numeric_limits<WORD>::max()));
}

HRESULT handOut(const HeaderInfoModel::Entry& entry, WCHAR* name, WORD* nameLength, WMT_ATTR_DATATYPE* type,
                BYTE* value, auto* valueLength) {
    if (!type || !nameLength || !valueLength) return E_POINTER;
    // Both sizes are answered even when one of the buffers is too small.
    const HRESULT named = CopyTextOut(entry.name, name, nameLength);
    const HRESULT valued = CopyBytesOut(entry.value(), value, valueLength);
    *type = entry.type;
    RETURN_IF_FAILED(named);
    return valued;
}

}  // namespace

HRESULT GetAttributeCount(const HeaderInfoModel* model, WORD streamNumber, WORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    try {
        *count = clampCount(model->defaultLanguageIndices(streamNumber).size());
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

HRESULT GetAttributeByIndex(const HeaderInfoModel* model, WORD index, WORD* streamNumber, WCHAR* name,
                            WORD* nameLength, WMT_ATTR_DATATYPE* type, BYTE* value, WORD* valueLength) {
    if (!streamNumber) return E_POINTER;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    try {
        const auto& indices = model->defaultLanguageIndices(*streamNumber);
        if (index >= indices.size()) return E_INVALIDARG;
        return handOut(model->entries()[indices[index]], name, nameLength, type, value, valueLength);
    }
    ZEM_CATCH_RETURN()
}

HRESULT GetAttributeByName(const HeaderInfoModel* model, WORD* streamNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type,
                           BYTE* value, WORD* valueLength) {
    if (!streamNumber || !name || !type || !valueLength) return E_POINTER;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    try {
        for (size_t i : model->indicesNamed(*streamNumber, TextIn(name))) {
            const auto& entry = model->entries()[i];
            if (entry.languageIndex != 0 || !HeaderInfoModel::fitsShortInterfaces(entry)) continue;
            *type = entry.type;
            return CopyBytesOut(entry.value(), value, valueLength);
        }
        return ASF_E_NOTFOUND;
    }
    ZEM_CATCH_RETURN()
}

HRESULT GetMarkerCount(const HeaderInfoModel* model, WORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    *count = clampCount(model->markers().size());
    return S_OK;
}

HRESULT GetMarker(const HeaderInfoModel* model, WORD index, WCHAR* name, WORD* nameLength, QWORD* time) {
    if (!nameLength || !time) return E_POINTER;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    if (index >= model->markers().size()) return E_INVALIDARG;
    const auto& marker = model->markers()[index];
    *time = marker.time;
    return CopyTextOut(marker.name, name, nameLength);
}

HRESULT GetScriptCount(const HeaderInfoModel* model, WORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    *count = clampCount(model->scripts().size());
    return S_OK;
}

HRESULT GetScript(const HeaderInfoModel* model, WORD index, WCHAR* type, WORD* typeLength, WCHAR* command,
                  WORD* commandLength, QWORD* time) {
    if (!typeLength || !commandLength || !time) return E_POINTER;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    if (index >= model->scripts().size()) return E_INVALIDARG;
    const auto& script = model->scripts()[index];
    *time = script.time;
    const HRESULT typed = CopyTextOut(script.type, type, typeLength);
    const HRESULT commanded = CopyTextOut(script.command, command, commandLength);
    RETURN_IF_FAILED(typed);
    return commanded;
}

HRESULT GetCodecInfoCount(const HeaderInfoModel* model, DWORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    *count = static_cast<DWORD>(model->codecCount());
    return S_OK;
}

HRESULT GetCodecInfo(const HeaderInfoModel* model, DWORD index, WORD* nameLength, WCHAR* name,
                     WORD* descriptionLength, WCHAR* description, WMT_CODEC_INFO_TYPE* codecType,
                     WORD* infoLength, BYTE* info) {
    if (!nameLength || !descriptionLength || !codecType || !infoLength) return E_POINTER;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    try {
        const auto* codecs = model->codecs();
        if (!codecs || index >= codecs->size()) return E_INVALIDARG;
        const auto& entry = (*codecs)[index];
        // Stored texts usually carry their NUL; the caller gets the text without it.
        const auto text = [](const std::u16string& stored) {
            std::u16string_view view(stored);
            while (!view.empty() && view.back() == u'\0') view.remove_suffix(1);
            return view;
        };
        *codecType = entry.type == zem::asf::CodecList::Audio   ? WMT_CODECINFO_AUDIO
                     : entry.type == zem::asf::CodecList::Video ? WMT_CODECINFO_VIDEO
                                                                : WMT_CODECINFO_UNKNOWN;
        // Every size is answered even when one of the buffers is too small.
        const HRESULT named = CopyTextOut(text(entry.name), name, nameLength);
        const HRESULT described = CopyTextOut(text(entry.description), description, descriptionLength);
        const HRESULT infoed = CopyBytesOut(entry.info, info, infoLength);
        RETURN_IF_FAILED(named);
        RETURN_IF_FAILED(described);
        return infoed;
    }
    ZEM_CATCH_RETURN()
}

HRESULT GetAttributeCountEx(const HeaderInfoModel* model, WORD streamNumber, WORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    try {
        *count = clampCount(model->allIndices(streamNumber).size());
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

HRESULT GetAttributeIndices(const HeaderInfoModel* model, WORD streamNumber, LPCWSTR name, WORD* langIndex,
                            WORD* indices, WORD* count) {
    if (!count) return E_POINTER;
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    try {
        std::vector<WORD> found;
        auto consider = [&](size_t i) {
            const size_t position = model->positionInStream(i);
            if (position > std::numeric_limits<WORD>::max()) return;
            if (langIndex && model->entries()[i].languageIndex != *langIndex) return;
            found.push_back(static_cast<WORD>(position));
        };
        if (name) {
            for (size_t i : model->indicesNamed(streamNumber, TextIn(name))) consider(i);
        } else {
            for (size_t i : model->allIndices(streamNumber)) consider(i);
        }
        const WORD needed = clampCount(found.size());
        if (!indices) {
            *count = needed;
            return S_OK;
        }
        if (*count < needed) {
            *count = needed;
            return ASF_E_BUFFERTOOSMALL;
        }
        std::copy(found.begin(), found.begin() + needed, indices);
        *count = needed;
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

HRESULT GetAttributeByIndexEx(const HeaderInfoModel* model, WORD streamNumber, WORD index, LPWSTR name,
                              WORD* nameLength, WMT_ATTR_DATATYPE* type, WORD* langIndex, BYTE* value,
                              DWORD* valueLength) {
    if (!model || !model->loaded()) return NS_E_INVALID_REQUEST;
    try {
        const auto& all = model->allIndices(streamNumber);
        if (index >= all.size()) return E_INVALIDARG;
        const auto& entry = model->entries()[all[index]];
        if (langIndex) *langIndex = entry.languageIndex;
        return handOut(entry, name, nameLength, type, value, valueLength);
    }
    ZEM_CATCH_RETURN()
}

}  // namespace zem::wmf::header_info
