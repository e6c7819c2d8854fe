// The object behind the test interfaces, and the pieces every marshalling test shares:
// a private registry with the test library registered, a thread that hosts objects in a
// single-threaded apartment and pumps its queue, and waits that dispatch.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>
#include <string>

#include "../typelib/support.h"
#include "Crossing.h"
#include "atl/atl.h"

namespace zem::marshal_test {

using atl::Bstr;
using atl::ComPtr;

// The object that the marshalling tests call, directly or through a proxy. Its methods take
// different shapes of parameter (in, out, in-out, arrays, variants, interfaces) and work out
// simple results from them, so a value lost or changed on the way shows in the answer. Texts,
// arrays and interfaces that it returns belong to the caller.
class CCrossing : public atl::ObjectRoot,
                  public atl::IDispatchImpl<ICrossing, &IID_ICrossing, &LIBID_CrossingLib>,
                  public ISupportErrorInfo {
public:
    static std::span<const atl::InterfaceEntry> InterfaceTable() {
        static constexpr atl::InterfaceEntry table[] = {
            atl::InterfaceOf<CCrossing, ICrossing>(),
            atl::InterfaceOf<CCrossing, IDispatch, ICrossing>(),
            atl::InterfaceOf<CCrossing, ISupportErrorInfo>(),
        };
        return table;
    }

    // Seen by the tests: how many calls are inside the object now and at most, and the last caller's thread.
    std::atomic<int> inside{0};
    // The highest value that inside has reached. A 1 after calls from several threads means that
    // they came in one after another.
    std::atomic<int> mostInside{0};
    std::atomic<int> entered{0};
    std::atomic<DWORD> lastThread{0};
    // Set by Keep and handed out by Named; null until the first Keep.
    ComPtr<IUnknown> kept;

    // S_OK tells a client that error information found after a failed ICrossing call comes from
    // this object and may be used.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return IsEqualIID(riid, IID_ICrossing) ? S_OK : S_FALSE;
    }
    // Joins the three arguments into one text: 7, "x" and 2.5 give "x:7:2.5".
    HRESULT STDMETHODCALLTYPE Combine(LONG number, BSTR text, DOUBLE real, BSTR* result) override {
        char buffer[64];
        // With at most 11 characters for the number and 13 for the real, plus two colons, the text
        // always fits.
        std::snprintf(buffer, sizeof buffer, ":%d:%g", number, real);
        *result = Bstr(Bstr::CopyOf(text).ToUtf8() + buffer).Detach();
        return S_OK;
    }
    // VariantCopy clears its target first, so copy must already be a valid VARIANT, for example an
    // empty one.
    HRESULT STDMETHODCALLTYPE Echo(VARIANT value, VARIANT* copy) override { return VariantCopy(copy, &value); }
    HRESULT STDMETHODCALLTYPE Twice(LONG* value) override {
        *value *= 2;
        return S_OK;
    }
    // The division drops the fraction toward zero: 7 gives 3 and -7 gives -3.
    HRESULT STDMETHODCALLTYPE Split(LONG value, LONG* half, BSTR* text) override {
        *half = value / 2;
        *text = SysAllocString(u"half");
        return S_OK;
    }
    // The VARIANT comes by value but points at a variable of the caller, and that variable is what
    // changes: a number goes up by one, a text gains a "+", and a variant becomes the double 2.5.
    // Other types are refused untouched.
    HRESULT STDMETHODCALLTYPE Bump(VARIANT target) override {
        if (target.vt == (VT_BYREF | VT_I4)) {
            ++*target.plVal;
        } else if (target.vt == (VT_BYREF | VT_BSTR)) {
            const std::string grown = Bstr::CopyOf(*target.pbstrVal).ToUtf8() + "+";
            // The longer text is already built from the old one, so the old one can be freed
            // before its pointer is replaced.
            SysFreeString(*target.pbstrVal);
            *target.pbstrVal = Bstr(grown).Detach();
        } else if (target.vt == (VT_BYREF | VT_VARIANT)) {
            // Whatever the variant held is released before its type and value are overwritten.
            VariantClear(target.pvarVal);
            target.pvarVal->vt = VT_R8;
            target.pvarVal->dblVal = 2.5;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Fill(LONG size, SAFEARRAY** array) override {
        *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
        if (!*array) return E_OUTOFMEMORY;
        BYTE* data = nullptr;
        SafeArrayAccessData(*array, reinterpret_cast<void**>(&data));
        // The value is cut to 8 bits: index 85 holds 255, and index 86 holds 258 - 256 = 2.
        for (LONG i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i * 3);
        SafeArrayUnaccessData(*array);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Sum(SAFEARRAY* array, LONG* total) override {
        *total = 0;
        // A null array counts as an empty one and leaves the total at 0.
        if (!array) return S_OK;
        BYTE* data = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
        // Going by the element count instead of the bounds gives the same sum for any lower bound.
        // The array must be a vector of bytes; 0, 3, 6 and 9 give 18.
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) *total += data[i];
        SafeArrayUnaccessData(array);
        return S_OK;
    }
    // Leaves error information on the thread that runs the call and then returns the code it was
    // given, so a test can see whether both reach the caller.
    HRESULT STDMETHODCALLTYPE Fail(LONG code) override {
        ICreateErrorInfo* create = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetGUID(IID_ICrossing);
            create->SetSource(const_cast<LPOLESTR>(u"Crossing.Fail"));
            create->SetDescription(const_cast<LPOLESTR>(u"The disk is full."));
            IErrorInfo* info = nullptr;
            if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
                SetErrorInfo(0, info);
                info->Release();
            }
            create->Release();
        }
        return code;
    }
    HRESULT STDMETHODCALLTYPE get_Self(ICrossing** self) override {
        // Two bases bring in IUnknown, so the cast says which AddRef is meant. The reference taken
        // belongs to the caller.
        static_cast<ICrossing*>(this)->AddRef();
        *self = this;
        return S_OK;
    }
    // Calls the object it was given while its own caller still waits, so with an object from
    // another apartment a second call crosses inside the first. No reference is kept.
    HRESULT STDMETHODCALLTYPE Adopt(ICrossing* other, LONG* level) override {
        if (!other) return E_POINTER;
        return other->get_Level(level);
    }
    HRESULT STDMETHODCALLTYPE get_Level(LONG* value) override {
        *value = level_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Level(LONG value) override {
        level_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Thread(LONG* id) override {
        *id = static_cast<LONG>(GetCurrentThreadId());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Append(BSTR* text) override {
        const std::string grown = Bstr::CopyOf(*text).ToUtf8() + "!";
        // An in-out text is replaced, not extended in place: the old one is freed here and the
        // caller frees the new one. "ab" becomes "ab!".
        SysFreeString(*text);
        *text = Bstr(grown).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Swap(VARIANT* value) override {
        if (value->vt != VT_I4) return DISP_E_TYPEMISMATCH;
        // The number is taken out first because VariantClear empties the variant. A VT_I4 of 42
        // comes back as the text "42".
        const LONG number = value->lVal;
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = Bstr(std::to_string(number)).Detach();
        return S_OK;
    }
    // Measures how far calls overlap. The sleep holds a call inside so that others can arrive, and
    // since it dispatches no messages, a single-threaded apartment takes no further call
    // meanwhile.
    HRESULT STDMETHODCALLTYPE Enter(LONG milliseconds) override {
        const int now = ++inside;
        // Raises the peak unless it is already as high. A failed exchange reloads seen: if now is
        // 2 and another thread has just stored 3, then 2 > 3 is false and the loop ends with the 3
        // kept.
        for (int seen = mostInside; now > seen && !mostInside.compare_exchange_weak(seen, now);) {
        }
        ++entered;
        lastThread = GetCurrentThreadId();
        if (milliseconds) Sleep(static_cast<DWORD>(milliseconds));
        --inside;
        return S_OK;
    }
    // Each argument leaves its own mark on the sum: 5, 2, VARIANT_TRUE and 1.5 give 5 + 2 + 1000 +
    // 6 = 1013. A flag of plain 1 is not VARIANT_TRUE and adds nothing.
    HRESULT STDMETHODCALLTYPE Mixed(LONGLONG big, SHORT small, VARIANT_BOOL flag, FLOAT single, LONGLONG* sum) override {
        *sum = big + small + (flag == VARIANT_TRUE ? 1000 : 0) + static_cast<LONGLONG>(single * 4);
        return S_OK;
    }
    // The callback runs before this method returns, so the caller's apartment has to take a call
    // while it waits for this one.
    HRESULT STDMETHODCALLTYPE Ask(ICallback* callback, LONG value, LONG* answer) override {
        if (!callback) return E_POINTER;
        return callback->Notify(value, answer);
    }
    HRESULT STDMETHODCALLTYPE Keep(IUnknown* thing) override {
        kept = thing;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Named(IUnknown** thing) override {
        *thing = kept.get();
        // The caller gets a reference of its own. With nothing kept, the result is null and still
        // S_OK.
        if (*thing) (*thing)->AddRef();
        return S_OK;
    }

private:
    LONG level_ = 0;
};

// A callback that answers with its value plus the caller's level, and notes its thread.
class Callback final : public ICallback {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICallback)) {
            AddRef();
            *ppv = static_cast<ICallback*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because the object is gone after delete. The object must
        // therefore come from new, and its first reference is the creator's.
        const ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Notify(LONG value, LONG* answer) override {
        // Shows on which thread the call arrived, that of the callback's own apartment or another.
        // The answer to 41 is 42.
        thread = GetCurrentThreadId();
        *answer = value + 1;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    std::atomic<DWORD> thread{0};
};

// The new object starts without a reference, so AddRef makes the first one and Attach takes it
// over without adding another. The pointer in raw is only borrowed and is good as long as someone
// holds the object.
inline ComPtr<ICrossing> NewCrossing(CCrossing** raw = nullptr) {
    atl::ComObject<CCrossing>* object = nullptr;
    EXPECT_EQ(atl::ComObject<CCrossing>::CreateInstance(&object), S_OK);
    object->AddRef();
    if (raw) *raw = object;
    ComPtr<ICrossing> crossing;
    crossing.Attach(object);
    return crossing;
}

// Each test gets a registry file of its own (and a single-threaded apartment) with the test
// library registered.
class Registered : public typelib_test::PrivateRegistry {
protected:
    void SetUp() override {
        // The base goes first, so that the registration below is written to the private registry
        // file.
        PrivateRegistry::SetUp();
        const std::string tlb = ZEM_CROSSING_TLB;
        const std::u16string wide(tlb.begin(), tlb.end());
        ITypeLib* lib = nullptr;
        ASSERT_EQ(LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, &lib), S_OK);
        lib->Release();
    }
};

// Dispatches the calling thread's queue until `handle` is signalled.
inline void PumpUntil(HANDLE handle) {
    for (;;) {
        // With one handle, WAIT_OBJECT_0 + 1 means that messages are waiting; the signalled handle
        // or an error ends the loop. MWMO_INPUTAVAILABLE also wakes for messages that were already
        // looked at but are still queued, which would otherwise be slept on.
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke != WAIT_OBJECT_0 + 1) return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

// Runs `body` on a new thread in an apartment of the given kind and waits for it, pumping.
inline void OnThread(DWORD apartment, std::function<void()> body) {
    // The box lives in this stack frame and the thread uses it by address, which holds because the
    // function returns only after the thread has ended.
    struct Box {
        DWORD apartment;
        std::function<void()> body;
    } box{apartment, std::move(body)};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID raw) -> DWORD {
            auto* b = static_cast<Box*>(raw);
            CoInitializeEx(nullptr, b->apartment);
            b->body();
            CoUninitialize();
            return 0;
        },
        &box, 0, nullptr);
    // The body may call objects of this thread's apartment. Those calls arrive as messages, and a
    // plain wait would block both threads for good.
    PumpUntil(thread);
    CloseHandle(thread);
}

// A thread in a single-threaded apartment that makes an object, marshals it a few times and
// serves it from its message loop until it is told to end.
class HostThread {
public:
    // The number of streams is the number of proxies that tests can take, since each stream is
    // good for one unmarshalling.
    explicit HostThread(int streams = 4) : wanted_(streams) {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &HostThread::Main, this, 0, &id_);
        // Once the event is set, the object and its streams are in place, so the members can be
        // used as soon as the constructor returns.
        WaitForSingleObject(ready_, INFINITE);
    }
    ~HostThread() {
        // The thread uses this object until it ends, so it is stopped before the handles and
        // members go.
        Stop();
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    // Ends the host's apartment and thread (dispatching meanwhile, for calls it makes back).
    void Stop() {
        // Makes a second call harmless, as when a test stops the host itself and the destructor
        // follows.
        if (stopped_) return;
        stopped_ = true;
        // WM_QUIT makes GetMessageW return 0, which ends the host's loop and starts its clean-up.
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        PumpUntil(thread_);
    }
    // The marshalled object for the calling thread (one of the streams made at the start).
    ComPtr<ICrossing> Proxy() {
        ComPtr<ICrossing> proxy;
        IStream* stream = nullptr;
        {
            // The lock covers only the taking of a stream, so several threads can each take one
            // and unmarshal at the same time. With none left, the check below fails and the proxy
            // stays null.
            std::lock_guard lock(streamLock_);
            if (!streams_.empty()) {
                stream = streams_.back();
                streams_.pop_back();
            }
        }
        EXPECT_NE(stream, nullptr);
        if (stream) {
            EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ICrossing, proxy.put_void()), S_OK);
        }
        return proxy;
    }
    DWORD Id() const { return id_; }
    // Bypasses the proxy so that a test can read the counters directly. Use it only until Stop,
    // where the host lets go of the object.
    CCrossing* Object() const { return raw_; }

private:
    static DWORD Main(LPVOID raw) {
        auto* self = static_cast<HostThread*>(raw);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        self->object_ = NewCrossing(&self->raw_);
        for (int i = 0; i < self->wanted_; ++i) {
            IStream* stream = nullptr;
            EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICrossing, self->object_.get(), &stream), S_OK);
            self->streams_.push_back(stream);
        }
        // Set only after the last stream is stored, because the constructor is waiting for it.
        SetEvent(self->ready_);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        // A stream that nobody took still holds a marshalled reference to the object. Releasing
        // the stream alone would not give that up.
        for (IStream* stream : self->streams_) {
            CoReleaseMarshalData(stream);
            stream->Release();
        }
        self->streams_.clear();
        // The object is released on the thread it was made on, before the apartment it lives in is
        // closed.
        self->object_.Reset();
        CoUninitialize();
        return 0;
    }

    int wanted_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
    bool stopped_ = false;
    ComPtr<ICrossing> object_;
    // Borrowed from object_, which holds the reference.
    CCrossing* raw_ = nullptr;
    std::mutex streamLock_;
    std::vector<IStream*> streams_;
};

}  // namespace zem::marshal_test
