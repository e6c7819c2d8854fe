// IWMMetadataEditor: a file's header opened for change, with the read and the
// write side of IWMHeaderInfo, IWMHeaderInfo2 and IWMHeaderInfo3. Changes stay
// in memory until Flush stores them; Close without Flush drops them.
#pragma once

#include <optional>

#include "atl/atl.h"
#include "metadata/header_edit.h"
#include "metadata/header_store.h"
#include "header/header_info.h"
#include "header/header_info_model.h"
#include "wmf/wmsdk.h"

namespace zem::wmf {

class MetadataEditor : public zem::atl::ObjectRoot,
                       public IWMMetadataEditor,
                       public HeaderInfoMethods<MetadataEditor> {
public:
    static std::span<const zem::atl::InterfaceEntry> InterfaceTable();
    static HRESULT Create(IWMMetadataEditor** out);

    // Null while no file is open.
    const HeaderInfoModel* HeaderModel() const { return store_ ? &Model() : nullptr; }

    // IWMMetadataEditor
    HRESULT STDMETHODCALLTYPE Open(const WCHAR* fileName) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Flush() override;

    // The write side of the header interfaces.
    HRESULT STDMETHODCALLTYPE SetAttribute(WORD streamNumber, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                           const BYTE* value, WORD valueLength) override;
    HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR name, QWORD time) override;
    HRESULT STDMETHODCALLTYPE RemoveMarker(WORD index) override;
    HRESULT STDMETHODCALLTYPE AddScript(LPCWSTR type, LPCWSTR command, QWORD time) override;
    HRESULT STDMETHODCALLTYPE RemoveScript(WORD index) override;
    HRESULT STDMETHODCALLTYPE ModifyAttribute(WORD streamNumber, WORD index, WMT_ATTR_DATATYPE type, WORD langIndex,
                                              const BYTE* value, DWORD valueLength) override;
    HRESULT STDMETHODCALLTYPE AddAttribute(WORD streamNumber, LPCWSTR name, WORD* index, WMT_ATTR_DATATYPE type,
                                           WORD langIndex, const BYTE* value, DWORD valueLength) override;
    HRESULT STDMETHODCALLTYPE DeleteAttribute(WORD streamNumber, WORD index) override;

protected:
    MetadataEditor() = default;
    ~MetadataEditor() = default;

private:
    // The stored attribute at an IWMHeaderInfo3 index of a stream; nothing for a
    // pseudo-attribute or an index beyond the list.
    std::optional<AttributeLocation> LocationOf(WORD streamNumber, WORD index) const;
    // The IWMHeaderInfo3 index of the attribute stored at `where`.
    std::optional<WORD> IndexOf(WORD streamNumber, const AttributeLocation& where) const;
    bool IsPseudoAttribute(std::u16string_view name) const;
    // The lists of the model are rebuilt on the first read after edits, so that a
    // long run of edits does not rebuild them each time.
    const HeaderInfoModel& Model() const;
    void Edited() { stale_ = true; }

    std::optional<HeaderStore> store_;
    mutable HeaderInfoModel model_;
    mutable bool stale_ = false;
    mutable std::optional<HeaderEditor> editor_;  // settled by the first read after edits
};

}  // namespace zem::wmf
