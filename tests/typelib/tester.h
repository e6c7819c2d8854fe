// The class behind the test interface: each member answers in a way that shows
// what the late-bound call gave it, and it raises Ping to its sinks.
#pragma once

#include <cstdio>
#include <string>

#include "Tester.h"
#include "atl/atl.h"
#include "atl/connection_point.h"

namespace zem::typelib_test {

using atl::Bstr;

// Serves as the target for late-bound calls, with members that cover plain, optional, in-out and
// returned values, arrays, objects and errors. Calls come in through IDispatchImpl, which is tied
// to the ITester description in the type library, and end in the methods here. Results are built
// from all the inputs, so a swapped or badly converted argument changes the answer. The only state
// is the level and the switch for error information. Events leave through the connection point
// base, which the container base exposes to sinks.
class CTester : public atl::ObjectRoot,
                public atl::IDispatchImpl<ITester, &IID_ITester, &LIBID_TesterLib>,
                public ISupportErrorInfo,
                public atl::IConnectionPointContainerImpl<
                    CTester, atl::ConnectionPointImpl<CTester, &DIID__ITesterEvents>>,
                public atl::ConnectionPointImpl<CTester, &DIID__ITesterEvents> {
public:
    using EventPoint = atl::ConnectionPointImpl<CTester, &DIID__ITesterEvents>;

    // IDispatch is reached through ITester, which derives from it. The table is static, so the
    // returned span stays valid after the call.
    static std::span<const atl::InterfaceEntry> InterfaceTable() {
        static constexpr atl::InterfaceEntry table[] = {
            atl::InterfaceOf<CTester, ITester>(),
            atl::InterfaceOf<CTester, IDispatch, ITester>(),
            atl::InterfaceOf<CTester, ISupportErrorInfo>(),
            atl::InterfaceOf<CTester, IConnectionPointContainer>(),
        };
        return table;
    }

    // Set to false by a test to make the object deny error information even for ITester.
    bool supportsErrorInfo = true;

    // Raises the event with identifier 1 and passes no arguments.
    HRESULT FirePing() { return FireToEachSink(1, nullptr); }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return supportsErrorInfo && IsEqualIID(riid, IID_ITester) ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Combine(LONG number, BSTR text, DOUBLE real, BSTR* result) override {
        char buffer[64];
        // Combine(7, "a", 2.5) returns "a:7:2.5". Number and real together stay well below 64
        // characters.
        std::snprintf(buffer, sizeof buffer, ":%d:%g", number, real);
        *result = Bstr(Bstr::CopyOf(text).ToUtf8() + buffer).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(VARIANT position, LONG origin, VARIANT* current) override {
        VARIANT wide;
        VariantInit(&wide);
        // Accepts whatever converts to a 64-bit integer. Position "12" as text with origin 3 gives
        // 12 * 10 + 3 = 123, so both arguments can be read from the result. If the conversion
        // fails, its error is returned and `current` is left untouched.
        const HRESULT hr = VariantChangeType(&wide, &position, 0, VT_I8);
        if (FAILED(hr)) return hr;
        current->vt = VT_I8;
        current->llVal = wide.llVal * 10 + origin;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Twice(LONG* value) override {
        *value *= 2;
        return S_OK;
    }
    // Two out parameters, neither of them a return value. Division drops the remainder, so 7 gives
    // 3.
    HRESULT STDMETHODCALLTYPE Split(LONG value, LONG* half, BSTR* text) override {
        *half = value / 2;
        *text = SysAllocString(u"half");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Level(LONG* value) override {
        *value = level_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Level(LONG value) override {
        level_ = value;
        return S_OK;
    }
    // Returns the caller's code with an error object attached to the thread. The code comes back
    // unchanged even if no error object could be made.
    HRESULT STDMETHODCALLTYPE Fail(LONG code) override {
        ICreateErrorInfo* create = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
            // Names the same interface that InterfaceSupportsErrorInfo answers for.
            create->SetGUID(IID_ITester);
            create->SetSource(const_cast<LPOLESTR>(u"Tester.Fail"));
            create->SetDescription(const_cast<LPOLESTR>(u"File access error."));
            IErrorInfo* info = nullptr;
            if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
                SetErrorInfo(0, info);
                // SetErrorInfo keeps a reference of its own, so both local ones are given back.
                info->Release();
            }
            create->Release();
        }
        return code;
    }
    HRESULT STDMETHODCALLTYPE Count(SAFEARRAY** array, LONG* length) override {
        // Starting at -1 makes a null array count as 0. With a lower bound of 0, ten elements have
        // the upper bound 9 and give 10.
        LONG upper = -1;
        if (*array) SafeArrayGetUBound(*array, 1, &upper);
        *length = upper + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flags(VARIANT_BOOL on, SHORT small, BSTR label, BSTR* result) override {
        // VARIANT_TRUE is -1, so a plain 1 would read as "off" and reveal a wrongly converted
        // Boolean. (VARIANT_TRUE, -5, "x") gives "on:-5:x".
        const std::string text = std::string(on == VARIANT_TRUE ? "on" : "off") + ":" + std::to_string(small) + ":" +
                                 Bstr::CopyOf(label).ToUtf8();
        *result = Bstr(text).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Self(ITester** self) override {
        // The caller receives a counted reference. The cast picks one of the several bases that
        // declare AddRef.
        static_cast<ITester*>(this)->AddRef();
        *self = this;
        return S_OK;
    }
    // Calls back through the interface it was given and keeps no reference to it.
    HRESULT STDMETHODCALLTYPE Adopt(ITester* other, LONG* level) override {
        if (!other) return E_POINTER;
        return other->get_Level(level);
    }
    HRESULT STDMETHODCALLTYPE Fill(LONG size, SAFEARRAY** array) override {
        *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
        if (!*array) return E_OUTOFMEMORY;
        BYTE* data = nullptr;
        SafeArrayAccessData(*array, reinterpret_cast<void**>(&data));
        // The bytes count up and wrap at 256, so element 300 holds 44. The finished array belongs
        // to the caller.
        for (LONG i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i);
        SafeArrayUnaccessData(*array);
        return S_OK;
    }
    // VariantCopy clears its destination first, so `copy` must arrive as an initialised VARIANT.
    HRESULT STDMETHODCALLTYPE Wide(VARIANT value, VARIANT* copy) override { return VariantCopy(copy, &value); }

private:
    LONG level_ = 0;
};

}  // namespace zem::typelib_test
