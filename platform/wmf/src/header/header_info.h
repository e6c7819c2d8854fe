// IWMHeaderInfo, IWMHeaderInfo2 and IWMHeaderInfo3 over a HeaderInfoModel, as a
// base that any object answering them derives from (the reader, the metadata
// editor). `Owner` supplies `HeaderInfoModel* HeaderModel()`, null while no file
// is open. The read side is complete here; the write methods refuse, because a
// reader's header cannot change: an owner that writes overrides them.
#pragma once

#include "header/header_info_model.h"
#include "wmf/wmsdk.h"
#include "atl/hresult_propagation.h"

namespace zem::wmf {

// The read operations, shared by every owner.
namespace header_info {
HRESULT GetAttributeCount(const HeaderInfoModel* model, WORD streamNumber, WORD* count);
HRESULT GetAttributeByIndex(const HeaderInfoModel* model, WORD index, WORD* streamNumber, WCHAR* name,
                            WORD* nameLength, WMT_ATTR_DATATYPE* type, BYTE* value, WORD* valueLength);
HRESULT GetAttributeByName(const HeaderInfoModel* model, WORD* streamNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type,
                           BYTE* value, WORD* valueLength);
HRESULT GetMarkerCount(const HeaderInfoModel* model, WORD* count);
HRESULT GetMarker(const HeaderInfoModel* model, WORD index, WCHAR* name, WORD* nameLength, QWORD* time);
HRESULT GetScriptCount(const HeaderInfoModel* model, WORD* count);
HRESULT GetScript(const HeaderInfoModel* model, WORD index, WCHAR* type, WORD* typeLength, WCHAR* command,
                  WORD* commandLength, QWORD* time);
HRESULT GetCodecInfoCount(const HeaderInfoModel* model, DWORD* count);
HRESULT GetCodecInfo(const HeaderInfoModel* model, DWORD index, WORD* nameLength, WCHAR* name,
                     WORD* descriptionLength, WCHAR* description, WMT_CODEC_INFO_TYPE* codecType,
                     WORD* infoLength, BYTE* info);
HRESULT GetAttributeCountEx(const HeaderInfoModel* model, WORD streamNumber, WORD* count);
HRESULT GetAttributeIndices(const HeaderInfoModel* model, WORD streamNumber, LPCWSTR name, WORD* langIndex,
                            WORD* indices, WORD* count);
HRESULT GetAttributeByIndexEx(const HeaderInfoModel* model, WORD streamNumber, WORD index, LPWSTR name,
                              WORD* nameLength, WMT_ATTR_DATATYPE* type, WORD* langIndex, BYTE* value,
                              DWORD* valueLength);
}  // namespace header_info

template <class Owner>
class HeaderInfoMethods : public IWMHeaderInfo3 {
public:
    HRESULT STDMETHODCALLTYPE GetAttributeCount(WORD streamNumber, WORD* count) override try {
        return header_info::GetAttributeCount(model(), streamNumber, count);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetAttributeByIndex(WORD index, WORD* streamNumber, WCHAR* name, WORD* nameLength,
                                                  WMT_ATTR_DATATYPE* type, BYTE* value, WORD* valueLength) override try {
        return header_info::GetAttributeByIndex(model(), index, streamNumber, name, nameLength, type, value,
                                                valueLength);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetAttributeByName(WORD* streamNumber, LPCWSTR name, WMT_ATTR_DATATYPE* type,
                                                 BYTE* value, WORD* valueLength) override try {
        return header_info::GetAttributeByName(model(), streamNumber, name, type, value, valueLength);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override try {
        return NS_E_INVALID_REQUEST;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetMarkerCount(WORD* count) override try {
        return header_info::GetMarkerCount(model(), count);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetMarker(WORD index, WCHAR* name, WORD* nameLength, QWORD* time) override try {
        return header_info::GetMarker(model(), index, name, nameLength, time);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR, QWORD) override try { return NS_E_INVALID_REQUEST; } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE RemoveMarker(WORD) override try { return NS_E_INVALID_REQUEST; } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetScriptCount(WORD* count) override try {
        return header_info::GetScriptCount(model(), count);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetScript(WORD index, WCHAR* type, WORD* typeLength, WCHAR* command,
                                        WORD* commandLength, QWORD* time) override try {
        return header_info::GetScript(model(), index, type, typeLength, command, commandLength, time);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE AddScript(LPCWSTR, LPCWSTR, QWORD) override try { return NS_E_INVALID_REQUEST; } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE RemoveScript(WORD) override try { return NS_E_INVALID_REQUEST; } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetCodecInfoCount(DWORD* count) override try {
        return header_info::GetCodecInfoCount(model(), count);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetCodecInfo(DWORD index, WORD* nameLength, WCHAR* name, WORD* descriptionLength,
                                           WCHAR* description, WMT_CODEC_INFO_TYPE* codecType, WORD* infoLength,
                                           BYTE* info) override try {
        return header_info::GetCodecInfo(model(), index, nameLength, name, descriptionLength, description, codecType,
                                         infoLength, info);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetAttributeCountEx(WORD streamNumber, WORD* count) override try {
        return header_info::GetAttributeCountEx(model(), streamNumber, count);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetAttributeIndices(WORD streamNumber, LPCWSTR name, WORD* langIndex, WORD* indices,
                                                  WORD* count) override try {
        return header_info::GetAttributeIndices(model(), streamNumber, name, langIndex, indices, count);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetAttributeByIndexEx(WORD streamNumber, WORD index, LPWSTR name, WORD* nameLength,
                                                    WMT_ATTR_DATATYPE* type, WORD* langIndex, BYTE* value,
                                                    DWORD* valueLength) override try {
        return header_info::GetAttributeByIndexEx(model(), streamNumber, index, name, nameLength, type, langIndex,
                                                  value, valueLength);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE ModifyAttribute(WORD, WORD, WMT_ATTR_DATATYPE, WORD, const BYTE*, DWORD) override try {
        return NS_E_INVALID_REQUEST;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE AddAttribute(WORD, LPCWSTR, WORD*, WMT_ATTR_DATATYPE, WORD, const BYTE*,
                                           DWORD) override try {
        return NS_E_INVALID_REQUEST;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE DeleteAttribute(WORD, WORD) override try { return NS_E_INVALID_REQUEST; } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE AddCodecInfo(LPCWSTR, LPCWSTR, WMT_CODEC_INFO_TYPE, WORD, BYTE*) override try {
        return NS_E_INVALID_REQUEST;
    } ZEM_CATCH_RETURN()

private:
    const HeaderInfoModel* model() { return static_cast<Owner*>(this)->HeaderModel(); }
};

}  // namespace zem::wmf
