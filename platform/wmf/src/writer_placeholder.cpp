/*
 * Supplies a COM object that answers for both IWMWriter and IWMWriterAdvanced but does no writing.
 * CreateWriter makes the object and hands it out as an IWMWriter. The methods keep no state, so
 * the order of calls makes no difference to their results.
 */
#include "writer_placeholder.h"

#include <array>

#include "atl/atl.h"

namespace zem::wmf {

using namespace zem::atl;

namespace {

class PlaceholderWriter : public ObjectRoot, public IWMWriter, public IWMWriterAdvanced {
public:
    // The array is static, so the returned span stays valid after the call. An interface the class
    // implements has to be listed here as well as in the base list.
    static std::span<const InterfaceEntry> InterfaceTable() {
        static const std::array<InterfaceEntry, 2> table{
            InterfaceOf<PlaceholderWriter, IWMWriter>(),
            InterfaceOf<PlaceholderWriter, IWMWriterAdvanced>(),
        };
        return table;
    }

    HRESULT STDMETHODCALLTYPE SetProfile(IWMProfile*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputFilename(const WCHAR*) override { return E_NOTIMPL; }
    // Counts, flags and times are left untouched on failure, so a caller must look at the HRESULT
    // before reading them.
    HRESULT STDMETHODCALLTYPE GetInputCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputProps(DWORD, IWMInputMediaProps** props) override {
        // Interface pointers are set to null before failing, so that a caller who releases what it
        // got does not act on a stale pointer.
        if (props) *props = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetInputProps(DWORD, IWMInputMediaProps*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginWriting() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndWriting() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AllocateSample(DWORD, INSSBuffer** sample) override {
        if (sample) *sample = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD, QWORD, DWORD, INSSBuffer*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Flush() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetSinkCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSink(DWORD, IWMWriterSink** sink) override {
        if (sink) *sink = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AddSink(IWMWriterSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveSink(IWMWriterSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveAllSinks() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLiveSource(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWriterTime(QWORD*) override { return E_NOTIMPL; }
};

}  // namespace

HRESULT CreateWriter(IWMWriter** out) {
    // A null out is refused before the first write through it; after that, a failed creation
    // leaves the caller with null.
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject<PlaceholderWriter>* object = nullptr;
    RETURN_IF_FAILED(CreateDirect(&object));
    // This is the reference the caller receives with the pointer and has to release.
    object->AddRef();
    *out = static_cast<IWMWriter*>(object);
    return S_OK;
}

}  // namespace zem::wmf
