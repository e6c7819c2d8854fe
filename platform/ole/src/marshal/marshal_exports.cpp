// Marshalling with its COM names: interfaces into streams and out again.
#include "marshal/apartment.h"
#include "catch_all.h"
#include "ole/owners.h"

using zem::ole::marshal::Record;

namespace {

HRESULT ReadRecord(IStream* stream, Record& record) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(&record, sizeof record, &read);
    if (FAILED(hr)) return hr;
    if (read != sizeof record) return STG_E_READFAULT;
    if (record.magic != zem::ole::marshal::kRecordMagic) return E_INVALIDARG;
    return S_OK;
}

}  // namespace

ZEM_OLE_API HRESULT CoGetMarshalSizeMax(ULONG* size, REFIID, IUnknown* object, DWORD, void*, DWORD) try {
    if (!size || !object) return E_INVALIDARG;
    *size = sizeof(Record);
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CoMarshalInterface(IStream* stream, REFIID iid, IUnknown* object, DWORD, void*, DWORD flags) try {
    if (!stream || !object) return E_INVALIDARG;
    Record record;
    HRESULT hr = zem::ole::marshal::MarshalToRecord(iid, object, flags, record);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(&record, sizeof record, &written);
    if (FAILED(hr) || written != sizeof record) {
        zem::ole::marshal::ReleaseRecord(record);
        return FAILED(hr) ? hr : STG_E_MEDIUMFULL;
    }
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CoUnmarshalInterface(IStream* stream, REFIID iid, void** ppv) try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!stream) return E_INVALIDARG;
    Record record;
    const HRESULT hr = ReadRecord(stream, record);
    if (FAILED(hr)) return hr;
    return zem::ole::marshal::UnmarshalRecord(record, iid, ppv);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CoReleaseMarshalData(IStream* stream) try {
    if (!stream) return E_INVALIDARG;
    Record record;
    const HRESULT hr = ReadRecord(stream, record);
    if (FAILED(hr)) return hr;
    zem::ole::marshal::ReleaseRecord(record);
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream) try {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    zem::ole::ComPtr<IStream> made;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, made.put());
    if (FAILED(hr)) return hr;
    hr = CoMarshalInterface(made.get(), iid, object, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL);
    if (FAILED(hr)) return hr;
    LARGE_INTEGER start{};
    made->Seek(start, STREAM_SEEK_SET, nullptr);
    *stream = made.Detach();
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** ppv) try {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!stream) return E_INVALIDARG;
    // The caller's reference to the stream is this call's to give back, whatever happens.
    const auto taken = zem::ole::ComPtr<IStream>::Adopt(stream);
    return CoUnmarshalInterface(taken.get(), iid, ppv);
} ZEM_OLE_CATCH_RETURN()
