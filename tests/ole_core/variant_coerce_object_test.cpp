// Objects coerce to values through their default property.
#include "test_support.h"

#include <gtest/gtest.h>

using namespace ole_test;

namespace {

// An object whose default property is a text; counts how often it is asked.
class ValueObject : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = this;
            // The caller receives a counted reference, which it has to release for the tests'
            // final count of 1 to hold.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching zero does not delete the object, since the tests create it on the stack.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        // Counted before the arguments are checked, so a refused call shows up in the count too.
        ++invocations;
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BSTR;
        // Each call allocates a new string that passes to the caller with the result. The blanks
        // are part of the value: a text target must keep them and a numeric target must skip them.
        result->bstrVal = SysAllocString(u" 41.5 ");
        return S_OK;
    }

    ULONG references = 1;
    int invocations = 0;
};

TEST(ObjectCoercion, UsesTheDefaultProperty) {
    ValueObject object;
    VARIANT source;
    source.vt = VT_DISPATCH;
    source.pdispVal = &object;
    ScopedVariant dest;
    ASSERT_EQ(VariantChangeType(&dest.v, &source, 0, VT_I4), S_OK);
    // The property's text is converted in a second step: 41.5 lies midway between 41 and 42 and
    // goes to the even 42.
    EXPECT_EQ(dest.v.lVal, 42);
    EXPECT_EQ(object.invocations, 1);
    EXPECT_EQ(object.references, 1u);
}

TEST(ObjectCoercion, UnknownIsAskedForDispatch) {
    ValueObject object;
    VARIANT source;
    source.vt = VT_UNKNOWN;
    // The tag offers only IUnknown, so the conversion has to obtain IDispatch through
    // QueryInterface and give that reference back afterwards.
    source.punkVal = &object;
    ScopedVariant dest;
    ASSERT_EQ(VariantChangeType(&dest.v, &source, 0, VT_BSTR), S_OK);
    EXPECT_EQ(textOf(dest.v.bstrVal), u" 41.5 ");
    EXPECT_EQ(object.references, 1u);
}

TEST(ObjectCoercion, NoValuePropertyRefusesObjects) {
    ValueObject object;
    VARIANT source;
    source.vt = VT_DISPATCH;
    source.pdispVal = &object;
    ScopedVariant dest;
    // With this flag the default property must not be read at all, which the invocation count of 0
    // confirms.
    EXPECT_EQ(VariantChangeType(&dest.v, &source, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.invocations, 0);
}

TEST(ObjectCoercion, ObjectWithoutDispatchOrNullIsAMismatch) {
    CountingUnknown plain;
    VARIANT source;
    source.vt = VT_UNKNOWN;
    source.punkVal = &plain;
    ScopedVariant dest;
    EXPECT_EQ(VariantChangeType(&dest.v, &source, 0, VT_I4), DISP_E_TYPEMISMATCH);
    // Asking for the interface itself reports the failed query, while a value target reports a
    // type mismatch.
    EXPECT_EQ(VariantChangeType(&dest.v, &source, 0, VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(plain.count, 1u);
    source.punkVal = nullptr;
    EXPECT_EQ(VariantChangeType(&dest.v, &source, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(ObjectCoercion, UnknownToDispatchTakesAReference) {
    ValueObject object;
    VARIANT source;
    source.vt = VT_UNKNOWN;
    source.punkVal = &object;
    {
        // The inner scope ends the life of dest before the last check, so its VariantClear drops
        // the second reference and the count returns from 2 to 1.
        ScopedVariant dest;
        ASSERT_EQ(VariantChangeType(&dest.v, &source, 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(dest.v.pdispVal, &object);
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);
}

}  // namespace
