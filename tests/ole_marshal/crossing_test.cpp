// Calls through proxies between single-threaded apartments: every kind of argument and
// result, compared with the same call made directly; interfaces handed across in both
// directions; errors; the end of the owner's apartment; the multi-threaded apartment.
#include <vector>

#include "crossing.h"

namespace zem::marshal_test {
namespace {

// Runs a table of calls on an ICrossing object and turns what each call returns into one string,
// so that a call through a proxy and the same call on an object itself can be compared as text.
// Text, Hr and Describe do the formatting; two tests run the table, one against an object on a
// host thread and one against an object on the test's own thread. The other tests cover what a row
// can't show: identity, callbacks, an owner that has gone, and refusals. Interfaces cross threads
// in a stream that one unmarshalling uses up. A single-threaded owner must dispatch messages for
// proxied calls to be served.
std::string Text(BSTR b) { return b ? Bstr::CopyOf(b).ToUtf8() : "(null)"; }

// The type tag always goes into the text, so a value that comes back equal but with another type
// still counts as a difference: a VT_I4 of -5 gives "vt3=-5". Arrays show just their element
// count, not their contents. A value that can't be converted to a string leaves nothing after the
// equals sign.
std::string Describe(const VARIANT& v) {
    VARIANT text;
    VariantInit(&text);
    std::string out = "vt" + std::to_string(v.vt) + "=";
    if (v.vt & VT_ARRAY) {
        // Starting at -1 makes a failed bound query read as "[0]". The count is upper + 1, which
        // assumes a lower bound of zero: nine elements have the upper bound 8 and give "[9]".
        LONG upper = -1;
        SafeArrayGetUBound(v.parray, 1, &upper);
        out += "[" + std::to_string(upper + 1) + "]";
    } else if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR))) {
        out += Text(text.bstrVal);
    }
    // Frees the converted string. If no conversion took place, text is still VT_EMPTY and there is
    // nothing to free.
    VariantClear(&text);
    return out;
}

// Eight hex digits and the terminator fit easily in the 16 bytes; E_ACCESSDENIED, for example,
// becomes "80070005".
std::string Hr(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(hr));
    return buffer;
}

// One row of the table. The text from run must not depend on the thread or on which object it was
// given, since the results of two runs are compared literally; anything that differs by design,
// such as the thread id, is checked in the tests instead.
struct Kind {
    const char* name;
    std::function<std::string(ICrossing*)> run;
};

// Each row makes one call and describes everything that came back.
const std::vector<Kind>& Kinds() {
    // Built once and then shared. The lambdas capture nothing and keep their data in locals, so a
    // row can run on a worker thread and again on the test's thread.
    static const std::vector<Kind> kinds = {
        {"long, BSTR and double in, BSTR result",
         [](ICrossing* c) {
             BSTR out = nullptr;
             // The temporary Bstr lives until the end of this full expression, so its string
             // outlasts the call. The result string belongs to the caller and is freed below.
             const HRESULT hr = c->Combine(7, Bstr("seven").get(), 2.5, &out);
             const std::string s = Hr(hr) + " " + Text(out);
             SysFreeString(out);
             return s;
         }},
        {"VARIANTs of each kind, echoed",
         [](ICrossing* c) {
             std::string s;
             std::vector<VARIANT> values(6);
             for (auto& v : values) VariantInit(&v);
             values[0].vt = VT_I4, values[0].lVal = -5;
             values[1].vt = VT_BSTR, values[1].bstrVal = SysAllocString(u"wide \u00e9");
             values[2].vt = VT_R8, values[2].dblVal = 0.125;
             values[3].vt = VT_BOOL, values[3].boolVal = VARIANT_TRUE;
             // 1LL << 40 is 1099511627776, which doesn't fit in 32 bits, so a transfer that cut
             // the value to a long would show.
             values[4].vt = VT_I8, values[4].llVal = 1LL << 40;
             values[5].vt = VT_ARRAY | VT_UI1, values[5].parray = SafeArrayCreateVector(VT_UI1, 0, 9);
             for (auto& v : values) {
                 VARIANT copy;
                 VariantInit(&copy);
                 s += Hr(c->Echo(v, &copy)) + " " + Describe(copy) + "; ";
                 VariantClear(&copy);
                 VariantClear(&v);
             }
             return s;
         }},
        {"[in, out] long",
         [](ICrossing* c) {
             LONG value = 21;
             const HRESULT hr = c->Twice(&value);
             return Hr(hr) + " " + std::to_string(value);
         }},
        {"[out] long and BSTR",
         [](ICrossing* c) {
             LONG half = 0;
             BSTR text = nullptr;
             const HRESULT hr = c->Split(9, &half, &text);
             const std::string s = Hr(hr) + " " + std::to_string(half) + " " + Text(text);
             SysFreeString(text);
             return s;
         }},
        {"VARIANT holding a reference to a long, a BSTR and a VARIANT",
         [](ICrossing* c) {
             LONG number = 41;
             BSTR text = SysAllocString(u"grow");
             VARIANT inner;
             VariantInit(&inner);
             inner.vt = VT_I2, inner.iVal = 3;
             VARIANT ref;
             VariantInit(&ref);
             std::string s;
             // With VT_BYREF the VARIANT merely points at the caller's local. The locals keep
             // ownership, which is why text and inner are freed at the end and ref is not cleared.
             ref.vt = VT_BYREF | VT_I4, ref.plVal = &number;
             s += Hr(c->Bump(ref)) + " " + std::to_string(number) + "; ";
             ref.vt = VT_BYREF | VT_BSTR, ref.pbstrVal = &text;
             s += Hr(c->Bump(ref)) + " " + Text(text) + "; ";
             ref.vt = VT_BYREF | VT_VARIANT, ref.pvarVal = &inner;
             s += Hr(c->Bump(ref)) + " " + Describe(inner);
             SysFreeString(text);
             VariantClear(&inner);
             return s;
         }},
        {"[out] SAFEARRAY",
         [](ICrossing* c) {
             SAFEARRAY* array = nullptr;
             const HRESULT hr = c->Fill(5, &array);
             std::string s = Hr(hr);
             BYTE* data = nullptr;
             // The data pointer is valid only between the access and unaccess calls. The elements
             // are read as single bytes, and the count comes from the first bound, which is enough
             // for a one-dimensional array.
             if (array && SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
                 for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) s += " " + std::to_string(data[i]);
                 // The access call locks the array, and SafeArrayDestroy refuses a locked array,
                 // so the lock has to go first.
                 SafeArrayUnaccessData(array);
             }
             SafeArrayDestroy(array);
             return s;
         }},
        {"SAFEARRAY in",
         [](ICrossing* c) {
             SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
             BYTE* data = nullptr;
             SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
             // The bytes are 10, 20, 30 and 40. They add up to 100, and losing any one of them
             // would change that sum.
             for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(10 * (i + 1));
             SafeArrayUnaccessData(array);
             LONG total = 0;
             const HRESULT hr = c->Sum(array, &total);
             SafeArrayDestroy(array);
             return Hr(hr) + " " + std::to_string(total);
         }},
        {"failing HRESULT with an error object",
         [](ICrossing* c) {
             const HRESULT hr = c->Fail(E_ACCESSDENIED);
             IErrorInfo* info = nullptr;
             std::string s = Hr(hr);
             // The error object belongs to the calling thread, so after a proxied call it has to
             // have been carried over to this side. Fetching it also clears it, so it isn't left
             // for a later row. Without one the text stops after the HRESULT, which then differs
             // from a run that had one.
             if (GetErrorInfo(0, &info) == S_OK && info) {
                 BSTR source = nullptr, description = nullptr;
                 GUID guid{};
                 info->GetSource(&source);
                 info->GetDescription(&description);
                 info->GetGUID(&guid);
                 s += " " + Text(source) + " " + Text(description) + (IsEqualGUID(guid, IID_ICrossing) ? " guid" : "");
                 SysFreeString(source);
                 SysFreeString(description);
                 info->Release();
             }
             return s;
         }},
        {"VARIANT holding an object of the caller's, there and back",
         [](ICrossing* c) {
             ComPtr<ICrossing> mine = NewCrossing();
             mine->put_Level(6);
             VARIANT in, out;
             VariantInit(&in);
             VariantInit(&out);
             in.vt = VT_DISPATCH;
             // The reference gained here is owned by the VARIANT and is released by clearing it
             // below.
             mine->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&in.pdispVal));
             const HRESULT hr = c->Echo(in, &out);
             ComPtr<IUnknown> a, b;
             // COM defines identity through the IUnknown pointer alone, so both sides are queried
             // for it before comparing. If no object came back, a stays null and the row reads
             // "other".
             if (out.vt == VT_DISPATCH && out.pdispVal) out.pdispVal->QueryInterface(IID_IUnknown, a.put_void());
             mine->QueryInterface(IID_IUnknown, b.put_void());
             const std::string s = Hr(hr) + " vt" + std::to_string(out.vt) + (a.get() == b.get() ? " itself" : " other");
             VariantClear(&in);
             VariantClear(&out);
             return s;
         }},
        {"[in, out] BSTR",
         [](ICrossing* c) {
             BSTR text = SysAllocString(u"hello");
             // The callee may free the string and put another in its place, so the pointer is read
             // and freed again only after the call.
             const HRESULT hr = c->Append(&text);
             const std::string s = Hr(hr) + " " + Text(text);
             SysFreeString(text);
             return s;
         }},
        {"[in, out] VARIANT that changes type",
         [](ICrossing* c) {
             VARIANT v;
             VariantInit(&v);
             v.vt = VT_I4, v.lVal = 314;
             const HRESULT hr = c->Swap(&v);
             const std::string s = Hr(hr) + " " + Describe(v);
             // The type may no longer be the VT_I4 that went in; VariantClear goes by the tag now
             // in place and frees whatever that type owns.
             VariantClear(&v);
             return s;
         }},
        {"hyper, short, VARIANT_BOOL and float in, hyper result",
         [](ICrossing* c) {
             LONGLONG sum = 0;
             // The values are picked to show damage in transit: 1LL << 33 is 8589934592 and needs
             // more than 32 bits, -2 needs its sign kept, and 1.25 is exact in a float.
             const HRESULT hr = c->Mixed(1LL << 33, -2, VARIANT_TRUE, 1.25f, &sum);
             return Hr(hr) + " " + std::to_string(sum);
         }},
        {"property put and get",
         [](ICrossing* c) {
             // Writing before reading makes the row independent of the level the object had
             // before, which matters because one test runs the whole table twice on the same
             // object.
             const HRESULT put = c->put_Level(77);
             LONG level = 0;
             const HRESULT get = c->get_Level(&level);
             return Hr(put) + " " + Hr(get) + " " + std::to_string(level);
         }},
        {"late binding through IDispatch",
         [](ICrossing* c) {
             LPOLESTR name = const_cast<LPOLESTR>(u"Combine");
             DISPID id = 0;
             std::string s = Hr(c->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id)) + " " + std::to_string(id);
             VARIANT args[3];
             for (auto& a : args) VariantInit(&a);
             // DISPPARAMS holds its arguments last to first, so args[2] is the first parameter.
             // The call is Combine(3, "late", 0.5).
             args[2].vt = VT_I4, args[2].lVal = 3;
             args[1].vt = VT_BSTR, args[1].bstrVal = SysAllocString(u"late");
             args[0].vt = VT_R8, args[0].dblVal = 0.5;
             DISPPARAMS params{args, nullptr, 3, 0};
             VARIANT result;
             VariantInit(&result);
             s += " " + Hr(c->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
             s += " " + Describe(result);
             VariantClear(&result);
             // Of the three arguments only this one owns memory; the others are plain numbers.
             VariantClear(&args[1]);
             EXCEPINFO excep{};
             // The array is used again with a count of 1, so only args[0] is passed and the other
             // two elements are ignored.
             args[0].vt = VT_I4, args[0].lVal = E_FAIL;
             DISPPARAMS failing{args, nullptr, 1, 0};
             name = const_cast<LPOLESTR>(u"Fail");
             c->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id);
             // Invoke can report a method's failure through EXCEPINFO instead of in its own
             // result, so the text records both codes. The structure starts zeroed: strings that
             // aren't filled in read "(null)", and freeing them does nothing.
             s += " " + Hr(c->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &failing, nullptr, &excep, nullptr));
             s += " " + Text(excep.bstrDescription) + " " + Hr(excep.scode);
             SysFreeString(excep.bstrSource);
             SysFreeString(excep.bstrDescription);
             SysFreeString(excep.bstrHelpFile);
             return s;
         }},
    };
    return kinds;
}

class Crossing : public Registered {};

TEST_F(Crossing, EachKindGivesThroughAProxyWhatItGivesDirectly) {
    ComPtr<ICrossing> direct = NewCrossing();
    HostThread host;
    ComPtr<ICrossing> proxy = host.Proxy();
    ASSERT_TRUE(proxy);
    // Guards the comparison below. If the host handed out the raw object, every row would compare
    // two direct calls and prove nothing about proxies.
    EXPECT_NE(static_cast<void*>(proxy.get()), static_cast<void*>(host.Object()));
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        // Two separate objects are used, but both go through the rows in the same order, so any
        // state left by earlier rows is the same on both sides.
        EXPECT_EQ(kind.run(proxy.get()), kind.run(direct.get()));
    }
    LONG thread = 0;
    // Kept out of the table because the answer is meant to differ between the two objects.
    ASSERT_EQ(proxy->get_Thread(&thread), S_OK);
    EXPECT_EQ(static_cast<DWORD>(thread), host.Id());
}

TEST_F(Crossing, EachKindCrossesTheOtherWayToo) {
    // The object lives on this thread; a thread of its own calls it.
    ComPtr<ICrossing> object = NewCrossing();
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICrossing, object.get(), &stream), S_OK);
    std::vector<std::string> crossed;
    DWORD seenThread = 0;
    // The proxied calls are executed on this thread, so OnThread has to dispatch messages while it
    // waits; a plain wait would leave both threads blocked. The lambda writes to locals of this
    // function, which are read once it returns.
    OnThread(COINIT_APARTMENTTHREADED, [&] {
        ComPtr<ICrossing> proxy;
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ICrossing, proxy.put_void()), S_OK);
        for (const Kind& kind : Kinds()) crossed.push_back(kind.run(proxy.get()));
        LONG thread = 0;
        proxy->get_Thread(&thread);
        seenThread = static_cast<DWORD>(thread);
    });
    // A failed ASSERT inside the lambda leaves just the lambda, so crossed may be too short. This
    // check stops the test before the loop indexes past its end.
    ASSERT_EQ(crossed.size(), Kinds().size());
    for (size_t i = 0; i < crossed.size(); ++i) {
        SCOPED_TRACE(Kinds()[i].name);
        EXPECT_EQ(crossed[i], Kinds()[i].run(object.get()));
    }
    EXPECT_EQ(seenThread, GetCurrentThreadId());
}

TEST_F(Crossing, AnInterfaceResultIsAProxyThatWorksAndKeepsTheIdentity) {
    HostThread host;
    ComPtr<ICrossing> proxy = host.Proxy();
    ComPtr<ICrossing> self;
    ASSERT_EQ(proxy->get_Self(self.put()), S_OK);
    ASSERT_TRUE(self);
    LONG value = 4;
    EXPECT_EQ(self->Twice(&value), S_OK);
    EXPECT_EQ(value, 8);
    LONG thread = 0;
    EXPECT_EQ(self->get_Thread(&thread), S_OK);
    EXPECT_EQ(static_cast<DWORD>(thread), host.Id());
    // The two interface pointers may differ for one object; only their IUnknown pointers have to
    // be equal.
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(proxy->QueryInterface(IID_IUnknown, a.put_void()), S_OK);
    ASSERT_EQ(self->QueryInterface(IID_IUnknown, b.put_void()), S_OK);
    EXPECT_EQ(a.get(), b.get());
    // AddRef and Release are the proxy's own.
    EXPECT_EQ(proxy->AddRef(), proxy->Release() + 1);
}

TEST_F(Crossing, AnInterfacePassedInArrivesAsAProxyAndIsCalledBackOnTheCallersThread) {
    HostThread host;
    ComPtr<ICrossing> proxy = host.Proxy();
    CCrossing* localRaw = nullptr;
    ComPtr<ICrossing> local = NewCrossing(&localRaw);
    local->put_Level(123);
    LONG level = 0;
    EXPECT_EQ(proxy->Adopt(local.get(), &level), S_OK);  // the host calls back into this thread meanwhile
    EXPECT_EQ(level, 123);

    auto* callback = new Callback;
    LONG answer = 0;
    EXPECT_EQ(proxy->Ask(callback, 9, &answer), S_OK);
    EXPECT_EQ(answer, 10);
    // This thread was blocked inside Ask at the time, so the callback can only have run while that
    // wait was dispatching.
    EXPECT_EQ(callback->thread.load(), GetCurrentThreadId());

    // Handed over and given back: in its own apartment it is the object itself again.
    EXPECT_EQ(proxy->Keep(local.get()), S_OK);
    ComPtr<IUnknown> back, identity;
    ASSERT_EQ(proxy->Named(back.put()), S_OK);
    local->QueryInterface(IID_IUnknown, identity.put_void());
    EXPECT_EQ(back.get(), identity.get());
    EXPECT_EQ(proxy->Keep(nullptr), S_OK);
    back.Reset();
    identity.Reset();
    // The host let go of its proxy to it; the release reaches this thread as a message.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Drops the reference that came with new. Any hold still kept on behalf of the host would
    // leave the count above zero, which is why the message queue is emptied first.
    EXPECT_EQ(callback->Release(), 0u);
}

TEST_F(Crossing, CallsAfterTheOwnerLeftItsApartmentAreDisconnected) {
    // Held by pointer so that it can be destroyed before the proxies. As a plain local declared
    // first, it would be destroyed last.
    auto host = std::make_unique<HostThread>();
    ComPtr<ICrossing> proxy = host->Proxy();
    ComPtr<ICrossing> self;
    ASSERT_EQ(proxy->get_Self(self.put()), S_OK);
    host->Stop();
    LONG value = 1;
    EXPECT_EQ(proxy->Twice(&value), RPC_E_DISCONNECTED);
    EXPECT_EQ(value, 1);
    // A marker that is not null, so that the check below can tell a cleared result from an
    // untouched one. It must not be freed or read. The 5 in half serves the same purpose.
    BSTR text = reinterpret_cast<BSTR>(1);
    LONG half = 5;
    EXPECT_EQ(self->Split(4, &half, &text), RPC_E_DISCONNECTED);
    EXPECT_EQ(text, nullptr);  // [out] values are cleared
    EXPECT_EQ(half, 0);
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(proxy->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);  // a face it had already
    ComPtr<ICallback> other;
    // This interface wasn't asked for before, so the proxy would need the object to answer, and
    // the object is gone. The query for IDispatch above succeeds without it.
    EXPECT_EQ(proxy->QueryInterface(IID_ICallback, other.put_void()), RPC_E_DISCONNECTED);
    host.reset();
    // The proxies are released after their object has gone: nothing is left (the leak check sees it).
}

TEST_F(Crossing, ACallWaitingInTheQueueWhenTheOwnerLeavesIsAnsweredDisconnected) {
    // The events are manual-reset and start unset. The owner writes stream before setting ready,
    // and this thread reads it after that wait, so the handover needs no lock.
    struct Shared {
        HANDLE ready, leave;
        IStream* stream = nullptr;
    } shared{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE owner = CreateThread(
        nullptr, 0,
        [](LPVOID raw) -> DWORD {
            auto* s = static_cast<Shared*>(raw);
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            ComPtr<ICrossing> object = NewCrossing();
            CoMarshalInterThreadInterfaceInStream(IID_ICrossing, object.get(), &s->stream);
            SetEvent(s->ready);
            WaitForSingleObject(s->leave, INFINITE);  // never dispatches
            object.Reset();
            CoUninitialize();
            return 0;
        },
        &shared, 0, nullptr);
    WaitForSingleObject(shared.ready, INFINITE);
    struct Call {
        IStream* stream;
        HANDLE calling;
        // Starts as S_OK, and a missing proxy gives E_FAIL, so neither a call that didn't happen
        // nor a failed unmarshalling can pass for the expected RPC_E_DISCONNECTED.
        HRESULT answer = S_OK;
    } call{shared.stream, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE caller = CreateThread(
        nullptr, 0,
        [](LPVOID raw) -> DWORD {
            auto* c = static_cast<Call*>(raw);
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            ICrossing* proxy = nullptr;
            CoGetInterfaceAndReleaseStream(c->stream, IID_ICrossing, reinterpret_cast<void**>(&proxy));
            // Has to be set before the call, because the call blocks. It therefore shows that the
            // call is about to start, not that it is queued.
            SetEvent(c->calling);
            LONG level = 0;
            c->answer = proxy ? proxy->get_Level(&level) : E_FAIL;
            if (proxy) proxy->Release();
            CoUninitialize();
            return 0;
        },
        &call, 0, nullptr);
    WaitForSingleObject(call.calling, INFINITE);
    Sleep(50);  // the call is (most likely) queued by now; either way it must not be served
    SetEvent(shared.leave);
    HANDLE both[2] = {caller, owner};
    // Both threads use structures on this function's stack, so it must not return before they have
    // ended. A wait without dispatching is enough, since neither thread calls into an object of
    // this one.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(call.answer, RPC_E_DISCONNECTED);
    for (HANDLE h : {caller, owner, call.calling, shared.ready, shared.leave}) CloseHandle(h);
}

TEST_F(Crossing, InterfacesWithoutADescriptionAreRefused) {
    static constexpr IID IID_Undescribed{0x1F00D5E1, 0x0BAD, 0x4E55, {0x90, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}};
    struct Undescribed final : IUnknown {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_Undescribed)) {
                *ppv = this;
                AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
        // Doesn't delete at zero, because the object lives on the stack. The count is there so the
        // test can see that the refused calls left no reference behind.
        ULONG STDMETHODCALLTYPE Release() override { return --refs; }
        ULONG refs = 1;
    } object;
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_Undescribed, &object, &stream), E_NOINTERFACE);
    EXPECT_EQ(stream, nullptr);
    // The same error for a different reason: here the object itself doesn't support the interface,
    // while above it does and the description is what is lacking.
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICrossing, &object, &stream), E_NOINTERFACE);
    EXPECT_EQ(object.refs, 1u);
    // A proxy asked for an interface that has no description answers E_NOINTERFACE too.
    HostThread host;
    ComPtr<ICrossing> proxy = host.Proxy();
    void* none = nullptr;
    EXPECT_EQ(proxy->QueryInterface(IID_Undescribed, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Crossing, TheMultiThreadedApartmentGivesTheObjectItself) {
    CoUninitialize();  // this test's thread works in the multi-threaded apartment
    // COM refuses to change the model of a thread that is still initialized, hence the
    // CoUninitialize first. Expecting S_OK rather than S_FALSE also confirms that no earlier
    // initialization was left open.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ComPtr<ICrossing> object = NewCrossing();
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICrossing, object.get(), &stream), S_OK);
    void* seen = nullptr;
    OnThread(COINIT_MULTITHREADED, [&] {
        ICrossing* unmarshalled = nullptr;
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ICrossing, reinterpret_cast<void**>(&unmarshalled)),
                  S_OK);
        // Kept as a bare address for the comparison after the thread has ended; it holds no
        // reference and is not used for calls.
        seen = unmarshalled;
        unmarshalled->Release();
    });
    EXPECT_EQ(seen, static_cast<void*>(object.get()));
    // In its own apartment, too.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICrossing, object.get(), &stream), S_OK);
    ICrossing* same = nullptr;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_ICrossing, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, object.get());
    same->Release();
    // Released by hand so that the object goes while the thread is still in its apartment, not at
    // the end of the scope after CoUninitialize.
    object.Reset();
    CoUninitialize();
    // Puts the thread back into a single-threaded apartment, the state the test found it in, so
    // that whatever runs on it next finds what it expects.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
}

}  // namespace
}  // namespace zem::marshal_test
