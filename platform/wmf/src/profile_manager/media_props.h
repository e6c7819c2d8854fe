// IWMOutputMediaProps and IWMInputMediaProps: a media type handed to the caller
// to read, change and give back to the reader or the writer.
#pragma once

#include "atl/atl.h"
#include "profile_manager/media_type.h"
#include "wmf/wmsdk.h"

namespace zem::wmf {

// Holds the media type and the three methods that input and output properties share, so each
// derived class adds only its names and its Create. Itf is the COM interface implemented, which
// must itself declare these methods for the overrides to compile.
template <class Itf>
class MediaPropsImpl : public zem::atl::ObjectRoot, public Itf {
public:
    HRESULT STDMETHODCALLTYPE GetType(GUID* type) override try {
        if (!type) return E_POINTER;
        *type = mediaType_.majortype;
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override try {
        // ReadMediaType relies on this answering a null type with the needed size.
        return mediaType_.copyOut(type, size);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* type) override try {
        if (!type) return E_POINTER;
        auto copied = MediaType::fromBlock(*type);
        if (!copied) return E_INVALIDARG;
        // Replaced only once the block was accepted; a refused one leaves the earlier type in
        // place.
        mediaType_ = std::move(*copied);
        return S_OK;
    } ZEM_CATCH_RETURN()

    const MediaType& mediaType() const { return mediaType_; }

protected:
    // Protected, not private, because the derived classes' Create fills it directly.
    MediaType mediaType_;
};

class OutputMediaProps : public MediaPropsImpl<IWMOutputMediaProps> {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(MediaType type, IWMOutputMediaProps** out);

    HRESULT STDMETHODCALLTYPE GetStreamGroupName(WCHAR* name, WORD* length) override;
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) override;
};

class InputMediaProps : public MediaPropsImpl<IWMInputMediaProps> {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(MediaType type, std::u16string connectionName, IWMInputMediaProps** out);

    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* name, WORD* length) override;
    HRESULT STDMETHODCALLTYPE GetGroupName(WCHAR* name, WORD* length) override;

private:
    // Set once in Create. Its length is handed out as a WORD with the NUL counted, so 65534
    // characters still fit and 65535 give kValueTooLong.
    std::u16string connectionName_;
};

// The media type of any IWMMediaProps, ours or a caller's, through its methods.
HRESULT ReadMediaType(IWMMediaProps* props, MediaType& out);

}  // namespace zem::wmf
