// Invoke through the registered test library on an object of our own.
#include "support.h"
#include "tester.h"

namespace zem::typelib_test {
namespace {

// Calls the tester through IDispatch with VARIANT arguments and checks what arrives, what comes
// back and which error is named. TesterHost registers the library and makes a tester for each
// test. The table kInvokeCases covers coercion, defaults and argument counts, and the single tests
// cover names, property puts, by-reference values, arrays, error objects and type information. The
// DispCallFunc test stands apart and uses neither registry nor tester. kCall asks for a method or
// a property get at once, as script hosts do when their syntax cannot tell the two apart.
constexpr WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// The test library registered from the file the build wrote.
class TesterHost : public PrivateRegistry {
protected:
    void SetUp() override {
        PrivateRegistry::SetUp();
        ITypeLib* lib = nullptr;
        const std::u16string path = Wide(ZEM_TESTER_TLB);
        ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
        ASSERT_EQ(RegisterTypeLib(lib, path.c_str(), u""), S_OK);
        lib->Release();
        atl::ComObject<CTester>* object = nullptr;
        ASSERT_EQ(atl::ComObject<CTester>::CreateInstance(&object), S_OK);
        // The new object starts without a reference, so this one keeps it alive during
        // QueryInterface. After the Release below, dispatch_ alone owns it.
        object->AddRef();
        tester_ = object;
        ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch_.put_void()), S_OK);
        object->Release();
    }
    void TearDown() override {
        // Frees the tester while the registry set up for the test is still in place, which is why
        // the base TearDown comes last.
        dispatch_ = nullptr;
        tester_ = nullptr;
        PrivateRegistry::TearDown();
    }

    // Not a counted reference: valid only as long as dispatch_ holds the object.
    CTester* tester_ = nullptr;
    ComPtr<IDispatch> dispatch_;
};

// One call and its expected outcome. args is a function rather than a list, so the VARIANTs, some
// of which own strings, are made when the row runs and not at program start.
struct InvokeCase {
    const char* what;
    const char16_t* member;
    std::vector<VARIANT> (*args)();
    HRESULT hr;
    const char* result;  // as text; nullptr when the call fails
    UINT argErr;         // rgvarg index of the faulty argument, ~0u when none is named
};

// Arguments are written in the order of a normal call, but rgvarg holds them reversed. Of three,
// the first has index 2 and the last 0, so "seven" in front is reported as 2 and "y" at the end as
// 0. Seek's result joins position and origin: 5 alone gives "53", from the default origin 3.
const InvokeCase kInvokeCases[] = {
    {"arguments arrive last first", u"Combine", [] { return std::vector{I4(7), Text("x"), R8(2.5)}; }, S_OK,
     "x:7:2.5", ~0u},
    {"each argument is coerced to its parameter", u"Combine", [] { return std::vector{Text("7"), I4(8), Text("2.5")}; },
     S_OK, "8:7:2.5", ~0u},
    {"a text that is no number is a type mismatch", u"Combine",
     [] { return std::vector{Text("seven"), Text("x"), R8(1)}; }, DISP_E_TYPEMISMATCH, nullptr, 2},
    {"the mismatch names the argument it is in", u"Combine", [] { return std::vector{I4(1), Text("x"), Text("y")}; },
     DISP_E_TYPEMISMATCH, nullptr, 0},
    {"a value beyond the parameter's range overflows", u"Combine",
     [] { return std::vector{I8(1LL << 40), Text("x"), R8(1)}; }, DISP_E_OVERFLOW, nullptr, 2},
    {"too few arguments", u"Combine", [] { return std::vector{I4(7), Text("x")}; }, DISP_E_BADPARAMCOUNT, nullptr, ~0u},
    {"too many arguments", u"Combine", [] { return std::vector{I4(7), Text("x"), R8(1), R8(2)}; },
     DISP_E_BADPARAMCOUNT, nullptr, ~0u},
    {"a required argument marked missing", u"Combine", [] { return std::vector{Missing(), Text("x"), R8(1)}; },
     DISP_E_PARAMNOTOPTIONAL, nullptr, 2},
    {"an omitted optional argument takes its default", u"Seek", [] { return std::vector{I4(5)}; }, S_OK, "53", ~0u},
    {"a missing marker counts as omitted", u"Seek", [] { return std::vector{I4(5), Missing()}; }, S_OK, "53", ~0u},
    {"a given optional argument is used", u"Seek", [] { return std::vector{I8(5), I4(1)}; }, S_OK, "51", ~0u},
    {"a text default and small types", u"Flags", [] { return std::vector{Boolean(true), I4(4)}; }, S_OK, "on:4:none",
     ~0u},
    {"a text boolean", u"Flags", [] { return std::vector{Text("False"), Text("-2"), Text("lbl")}; }, S_OK, "off:-2:lbl",
     ~0u},
    {"a VARIANT parameter takes any value as it is", u"Wide", [] { return std::vector{I8(1LL << 40)}; }, S_OK,
     "1099511627776", ~0u},
    {"an array parameter refuses a text", u"Count", [] { return std::vector{Text("abc")}; }, DISP_E_TYPEMISMATCH,
     nullptr, 0},
    {"a property get takes no arguments", u"Level", [] { return std::vector{I4(1)}; }, DISP_E_BADPARAMCOUNT, nullptr, ~0u},
};

class Invoking : public TesterHost, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(Invoking, AnswersAsAutomationDoes) {
    const InvokeCase& c = GetParam();
    CallResult r;
    // The member is found by name first, so a row depends on GetIDsOfNames as well as on Invoke.
    Call(dispatch_.get(), IdOf(dispatch_.get(), c.member), kCall, c.args(), r);
    EXPECT_EQ(r.hr, c.hr) << c.what;
    EXPECT_EQ(r.argErr, c.argErr) << c.what;
    if (c.result) {
        EXPECT_EQ(TextOf(*r.value), c.result) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Invoking, ::testing::ValuesIn(kInvokeCases));

TEST_F(TesterHost, NamesAreFoundWhateverTheirCase) {
    struct NameCase {
        std::vector<const char16_t*> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    // The first name is the member and the rest are its parameters, whose identifiers are their
    // positions from 0: Position is 0 and origin 1. One unknown parameter fails the call, yet the
    // member's own identifier 2 is still delivered.
    const NameCase cases[] = {
        {{u"combine"}, S_OK, {1}},
        {{u"WIDE"}, S_OK, {100}},
        {{u"Seek", u"origin", u"Position"}, S_OK, {2, 1, 0}},
        {{u"Seek", u"Nowhere"}, DISP_E_UNKNOWNNAME, {2, DISPID_UNKNOWN}},
        {{u"NoSuchMember"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
    };
    for (const NameCase& c : cases) {
        std::vector<LPOLESTR> names;
        for (const char16_t* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
        // Filled with 12345 so that an entry the call leaves unwritten shows up, even when the
        // lookup fails.
        std::vector<DISPID> ids(names.size(), 12345);
        EXPECT_EQ(dispatch_->GetIDsOfNames(GUID_NULL, names.data(), static_cast<UINT>(names.size()),
                                           LOCALE_USER_DEFAULT, ids.data()),
                  c.hr);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(TesterHost, UnknownMembersAndWrongKindsAreNotFound) {
    CallResult unknown;
    Call(dispatch_.get(), 77, kCall, {}, unknown);
    EXPECT_EQ(unknown.hr, DISP_E_MEMBERNOTFOUND);
    CallResult putOnMethod;
    DISPID put = DISPID_PROPERTYPUT;
    // Member 1 is Combine, a method, so there is nothing to put.
    Call(dispatch_.get(), 1, DISPATCH_PROPERTYPUT, {I4(1)}, putOnMethod, {put});
    EXPECT_EQ(putOnMethod.hr, DISP_E_MEMBERNOTFOUND);
}

TEST_F(TesterHost, PropertyPutTakesItsValueAsTheNamedArgument) {
    CallResult put;
    // The text "9" is coerced to the property's type, and the get below returns it as the VT_I4 9.
    Call(dispatch_.get(), 5, DISPATCH_PROPERTYPUT, {Text("9")}, put, {DISPID_PROPERTYPUT});
    ASSERT_EQ(put.hr, S_OK);
    CallResult get;
    Call(dispatch_.get(), 5, DISPATCH_PROPERTYGET, {}, get);
    ASSERT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.value.vt(), VT_I4);
    EXPECT_EQ(get.value->lVal, 9);

    CallResult unnamed;
    // Without the DISPID_PROPERTYPUT name the argument is not taken as the new value, so the value
    // counts as missing.
    Call(dispatch_.get(), 5, DISPATCH_PROPERTYPUT, {I4(1)}, unnamed);
    EXPECT_EQ(unnamed.hr, DISP_E_PARAMNOTOPTIONAL);
}

TEST_F(TesterHost, NamedArgumentsGoToTheirParameters) {
    CallResult r;
    // Position 4 positional, then Origin 1 named (parameter 1): named arguments lead rgvarg.
    Call(dispatch_.get(), 2, kCall, {I4(4), I4(1)}, r, {1});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(TextOf(*r.value), "41");
    CallResult wrong;
    // No parameter 7 exists. The named argument, written last, is rgvarg[0], and that is the index
    // reported.
    Call(dispatch_.get(), 2, kCall, {I4(1), I4(4)}, wrong, {7});
    EXPECT_EQ(wrong.hr, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(wrong.argErr, 0u);
}

TEST_F(TesterHost, ByReferenceArgumentsAreWrittenBack) {
    LONG number = 21;
    VARIANT direct;
    VariantInit(&direct);
    // The VARIANT carries the address of number, so the method's doubling of 21 must appear in
    // number itself.
    direct.vt = VT_BYREF | VT_I4;
    direct.plVal = &number;
    CallResult twice;
    Call(dispatch_.get(), 3, kCall, {direct}, twice);
    ASSERT_EQ(twice.hr, S_OK);
    EXPECT_EQ(number, 42);

    // A script host's by-reference VARIANT is coerced on the way in and retyped on the way out.
    Variant text = Variant::MakeBstr(std::string_view("21"));
    CallResult coerced;
    Call(dispatch_.get(), 3, kCall, {ByRef(const_cast<VARIANT*>(text.get()))}, coerced);
    ASSERT_EQ(coerced.hr, S_OK);
    EXPECT_EQ(text.vt(), VT_I4);
    EXPECT_EQ(text->lVal, 42);

    Variant half, label;
    CallResult split;
    // 9 halves to 4 in whole numbers. Both output VARIANTs start empty and must come back with the
    // types of their parameters.
    Call(dispatch_.get(), 4, kCall, {I4(9), ByRef(half.put()), ByRef(label.put())}, split);
    ASSERT_EQ(split.hr, S_OK);
    EXPECT_EQ(half.vt(), VT_I4);
    EXPECT_EQ(half->lVal, 4);
    EXPECT_EQ(TextOf(*label), "half");

    Variant bytes;
    CallResult fill;
    // An empty VARIANT passed by reference can receive an array; the I4 passed by value below
    // cannot, and is refused at index 0.
    Call(dispatch_.get(), 11, kCall, {I4(3), ByRef(bytes.put())}, fill);
    ASSERT_EQ(fill.hr, S_OK);
    EXPECT_EQ(bytes.vt(), VT_ARRAY | VT_UI1);

    CallResult byValue;
    Call(dispatch_.get(), 11, kCall, {I4(3), I4(0)}, byValue);
    EXPECT_EQ(byValue.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(byValue.argErr, 0u);
}

TEST_F(TesterHost, ArraysAndInterfacesPassInBothDirections) {
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_UI1;
    array.parray = SafeArrayCreateVector(VT_UI1, 0, 5);
    CallResult count;
    Call(dispatch_.get(), 7, kCall, {array}, count);
    ASSERT_EQ(count.hr, S_OK);
    EXPECT_EQ(count.value->lVal, 5);

    // Marks this tester through the vtable, so that the 17 read back below shows that the same
    // object made the round trip.
    tester_->put_Level(17);
    CallResult self;
    Call(dispatch_.get(), 9, DISPATCH_PROPERTYGET, {}, self);
    ASSERT_EQ(self.hr, S_OK);
    ASSERT_EQ(self.value.vt(), VT_DISPATCH);
    VARIANT other;
    VariantInit(&other);
    // The copy takes its own reference to the object, apart from the one held by self.
    ASSERT_EQ(VariantCopy(&other, self.value.get()), S_OK);
    CallResult adopt;
    Call(dispatch_.get(), 10, kCall, {other}, adopt);
    ASSERT_EQ(adopt.hr, S_OK);
    EXPECT_EQ(adopt.value->lVal, 17);
}

TEST_F(TesterHost, AFailureWithAnErrorObjectBecomesAnException) {
    struct FailCase {
        bool supported;
        const char* description;
    };
    for (const FailCase& c : {FailCase{true, "File access error."}, FailCase{false, ""}}) {
        // Without error info support the failure is still an exception with its code, but
        // description and source must be empty.
        tester_->supportsErrorInfo = c.supported;
        CallResult r;
        // 0x80040303 is above the largest LONG, so it is passed as the negative number with the
        // same bits.
        Call(dispatch_.get(), 6, kCall, {I4(static_cast<LONG>(0x80040303))}, r);
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(static_cast<uint32_t>(r.excep.scode), 0x80040303u);
        EXPECT_EQ(Bstr::CopyOf(r.excep.bstrDescription).ToUtf8(), c.description);
        EXPECT_EQ(Bstr::CopyOf(r.excep.bstrSource).ToUtf8(), c.supported ? "Tester.Fail" : "");
        // S_FALSE means that the thread has no error object waiting, so a later failure cannot
        // pick up this one's text.
        IErrorInfo* left = nullptr;
        EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE) << "the error object is consumed";
    }
}

TEST_F(TesterHost, TheDispatchFaceLeadsToTheVtableFace) {
    ComPtr<ITypeInfo> dispatchFace;
    // Index 5 must yield the type information too, not only index 0.
    ASSERT_EQ(dispatch_->GetTypeInfo(5, LOCALE_USER_DEFAULT, dispatchFace.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(dispatchFace->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(attr->cFuncs, 13);
    dispatchFace->ReleaseTypeAttr(attr);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(dispatchFace->GetFuncDesc(0, &desc), S_OK);
    EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
    // In the dispatch face Combine has three parameters and returns the BSTR itself. The vtable
    // face below shows the same member with four, the result having become the last parameter.
    EXPECT_EQ(desc->cParams, 3);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_BSTR);
    dispatchFace->ReleaseFuncDesc(desc);

    HREFTYPE ref = 0;
    // For a dual interface, index -1 leads from the dispatch face to its vtable twin, while index
    // 0, used further down, leads to the base interface.
    ASSERT_EQ(dispatchFace->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ComPtr<ITypeInfo> vtableFace;
    ASSERT_EQ(dispatchFace->GetRefTypeInfo(ref, vtableFace.put()), S_OK);
    ASSERT_EQ(vtableFace->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    // Seven slots come from IUnknown and IDispatch, and the 13 functions counted above follow: 20
    // in all.
    EXPECT_EQ(attr->cbSizeVft, 20 * sizeof(void*));
    vtableFace->ReleaseTypeAttr(attr);
    ASSERT_EQ(vtableFace->GetFuncDesc(0, &desc), S_OK);
    EXPECT_EQ(desc->funckind, FUNC_PUREVIRTUAL);
    // The first function of its own comes right after the seven inherited slots, at offset 56 with
    // 8-byte pointers.
    EXPECT_EQ(desc->oVft, 7 * static_cast<SHORT>(sizeof(void*)));
    EXPECT_EQ(desc->cParams, 4);
    vtableFace->ReleaseFuncDesc(desc);

    ASSERT_EQ(dispatchFace->GetRefTypeOfImplType(0, &ref), S_OK);
    ComPtr<ITypeInfo> base;
    ASSERT_EQ(dispatchFace->GetRefTypeInfo(ref, base.put()), S_OK);
    Bstr name;
    ASSERT_EQ(base->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.ToUtf8(), "IDispatch");

    BSTR names[4] = {};
    UINT count = 0;
    // The member's name comes first and its parameters follow, so index 3 is the third parameter.
    // The caller owns the strings and frees them below.
    ASSERT_EQ(dispatchFace->GetNames(1, names, 4, &count), S_OK);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(Bstr::CopyOf(names[3]).ToUtf8(), "Real");
    for (BSTR n : names) SysFreeString(n);
}

TEST(DispCallFunc, CallsAPlainFunctionWithMixedArguments) {
    struct Plain {
        // Mixes small and 64-bit integers, both floating types and a VARIANT by value, because
        // calling conventions pass these in different ways.
        static double Mix(int8_t a, double b, VARIANT c, int64_t d, float e) {
            return a + b + c.lVal + static_cast<double>(d) + e;
        }
    };
    VARIANT a = I4(-3), b = R8(0.5), c = I4(100), d = I8(1LL << 33), e;
    // Retags the VARIANT as VT_I1 and sets the matching member, since types below declares it so.
    a.vt = VT_I1;
    a.cVal = -3;
    VariantInit(&e);
    e.vt = VT_R4;
    e.fltVal = 0.25f;
    VARTYPE types[] = {VT_I1, VT_R8, VT_VARIANT, VT_I8, VT_R4};
    VARIANTARG* args[] = {&a, &b, &c, &d, &e};
    VARIANT result;
    // With no instance, the second argument is the function's address instead of a vtable offset.
    // types and args run in parameter order, not reversed as in rgvarg.
    ASSERT_EQ(DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(&Plain::Mix), CC_CDECL, VT_R8, 5, types, args,
                           &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    // 8589934592 is 1 shifted left by 33, so an argument cut to 32 bits would be noticed. The sum
    // is 8589934689.75, which a double holds exactly.
    EXPECT_DOUBLE_EQ(result.dblVal, -3 + 0.5 + 100 + 8589934592.0 + 0.25);
}

}  // namespace
}  // namespace zem::typelib_test
