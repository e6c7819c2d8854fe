// The Ticker test object for the Python host: Start() marshals the object's own interface to
// a worker thread in the multi-threaded apartment, which calls Tick() through it; each Tick
// runs on the object's thread (while that thread pumps) and raises Ticked to the sinks.
#include "Ticker.h"
#include "atl/atl.h"
#include "atl/connection_point.h"

namespace {

using namespace zem;

class CTicker : public atl::ObjectRoot,
                public atl::IDispatchImpl<ITicker, &IID_ITicker, &LIBID_ZemAutoTickerLib>,
                public atl::IConnectionPointContainerImpl<CTicker,
                                                          atl::ConnectionPointImpl<CTicker, &DIID__ITickerEvents>>,
                public atl::ConnectionPointImpl<CTicker, &DIID__ITickerEvents> {
public:
    static std::span<const atl::InterfaceEntry> InterfaceTable() {
        static constexpr atl::InterfaceEntry table[] = {
            atl::InterfaceOf<CTicker, ITicker>(),
            atl::InterfaceOf<CTicker, IDispatch, ITicker>(),
            atl::InterfaceOf<CTicker, IConnectionPointContainer>(),
        };
        return table;
    }

    void FinalRelease() {
        Join();
    }

    HRESULT STDMETHODCALLTYPE Start(LONG count, LONG interval) override {
        if (worker_) return E_UNEXPECTED;
        if (count < 0 || interval < 0) return E_INVALIDARG;
        auto* job = new Job{nullptr, count, static_cast<DWORD>(interval)};
        HRESULT hr = CoMarshalInterThreadInterfaceInStream(IID_ITicker, static_cast<ITicker*>(this), &job->stream);
        if (FAILED(hr)) {
            delete job;
            return hr;
        }
        worker_ = CreateThread(nullptr, 0, &CTicker::Work, job, 0, nullptr);
        if (!worker_) {
            CoReleaseMarshalData(job->stream);
            job->stream->Release();
            delete job;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Tick() override {
        ++ticks_;
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[1].vt = VT_I4;  // Number, the first parameter, goes last
        args[1].lVal = ticks_;
        args[0].vt = VT_I4;
        args[0].lVal = static_cast<LONG>(GetCurrentThreadId());
        DISPPARAMS params{args, nullptr, 2, 0};
        FireToEachSink(1, &params);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Ticks(LONG* value) override {
        *value = ticks_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_OwnerThread(LONG* value) override {
        *value = static_cast<LONG>(GetCurrentThreadId());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Join() override {
        if (!worker_) return S_FALSE;
        // The worker may be in a call to this thread: wait dispatching, or neither ends.
        for (;;) {
            const DWORD woke = MsgWaitForMultipleObjectsEx(1, &worker_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woke != WAIT_OBJECT_0 + 1) break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        CloseHandle(worker_);
        worker_ = nullptr;
        return S_OK;
    }

private:
    struct Job {
        IStream* stream;
        LONG count;
        DWORD interval;
    };
    static DWORD Work(LPVOID raw) {
        Job* job = static_cast<Job*>(raw);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ITicker* owner = nullptr;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(job->stream, IID_ITicker, reinterpret_cast<void**>(&owner)))) {
            for (LONG i = 0; i < job->count; ++i) {
                Sleep(job->interval);
                if (FAILED(owner->Tick())) break;
            }
            owner->Release();
        }
        CoUninitialize();
        delete job;
        return 0;
    }

    HANDLE worker_ = nullptr;
    LONG ticks_ = 0;
};

}  // namespace

// The Python test makes the object through this instead of a registered class.
extern "C" __attribute__((visibility("default"))) HRESULT ZemAutoTickerCreate(IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    atl::ComObject<CTicker>* object = nullptr;
    const HRESULT hr = atl::ComObject<CTicker>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->AddRef();
    *out = static_cast<ITicker*>(object);
    return S_OK;
}
