/*
 * Tests how CToy objects are created, queried, counted and destroyed, both alone and as part of an
 * outer object. The toy reports through the global toyHooks, which also inject failures into its
 * set-up. Creation through CreateInstance returns a counted interface, while CreateDirect returns
 * an object that nobody owns yet. After each test the fixture requires as many destructions as
 * constructions and a module lock count of 0.
 */
#include <gtest/gtest.h>

#include "atl/atl.h"
#include "counting_unknown.h"
#include "toy.h"

namespace zem::atl::test {
namespace {

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        toyHooks = {};
        // A lock left over from an earlier test would falsify the counts checked here, so the test
        // does not start with one.
        ASSERT_EQ(ThisModule().LockCount(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(toyHooks.constructed, toyHooks.destroyed) << "an object leaked or died twice";
        EXPECT_EQ(ThisModule().LockCount(), 0);
    }

    // Returns a plain toy whose only reference belongs to the returned pointer, so dropping that
    // pointer destroys it.
    static ComPtr<IUnknown> MakeToy() {
        ComPtr<IUnknown> toy;
        EXPECT_EQ(CreateInstance<CToy>(nullptr, IID_IUnknown, toy.put_void()), S_OK);
        return toy;
    }
};

struct QueryCase {
    const char* name;
    const IID* iid;
    HRESULT expected;
};

class ObjectQueryTest : public ObjectTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ObjectQueryTest, AnswersOnlyTheInterfacesInItsTable) {
    ComPtr<IUnknown> toy = MakeToy();
    // The dummy value is non-null, which makes it visible whether a refused query really cleared
    // it.
    void* itf = reinterpret_cast<void*>(1);
    EXPECT_EQ(toy->QueryInterface(*GetParam().iid, &itf), GetParam().expected);
    if (SUCCEEDED(GetParam().expected)) {
        ASSERT_NE(itf, nullptr);
        // Gives back the reference the query took; otherwise the toy would outlive the test and
        // the teardown would fail.
        static_cast<IUnknown*>(itf)->Release();
    } else {
        EXPECT_EQ(itf, nullptr) << "a refused query must clear the out pointer";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectQueryTest,
                         ::testing::Values(QueryCase{"IUnknown", &IID_IUnknown, S_OK},
                                           QueryCase{"IToyValue", &IID_IToyValue, S_OK},
                                           QueryCase{"IDispatch", &IID_IDispatch, S_OK},
                                           QueryCase{"IToyDouble", &IID_IToyDouble, S_OK},
                                           QueryCase{"ISupportErrorInfo", &IID_ISupportErrorInfo, S_OK},
                                           QueryCase{"IObjectWithSite", &IID_IObjectWithSite, S_OK},
                                           QueryCase{"IToyUnused", &IID_IToyUnused, E_NOINTERFACE},
                                           QueryCase{"IClassFactory", &IID_IClassFactory, E_NOINTERFACE},
                                           QueryCase{"IConnectionPointContainer",
                                                     &IID_IConnectionPointContainer, E_NOINTERFACE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectTest, IdentityIsThePrimaryInterfaceAndDispatchIsTheDualOne) {
    ComPtr<IUnknown> toy = MakeToy();
    ComPtr<IToyValue> value = toy.As<IToyValue>();
    ComPtr<IToyDouble> twice = toy.As<IToyDouble>();
    ComPtr<IDispatch> dispatch = toy.As<IDispatch>();

    // Compared as void pointers, because a conversion between interface types could adjust the
    // address and hide a difference.
    EXPECT_EQ(static_cast<void*>(toy.get()), static_cast<void*>(value.get()));
    EXPECT_EQ(twice.As<IUnknown>(), toy) << "IUnknown from any interface is the same pointer";
    EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(value.get()));

    LONG v = 0;
    EXPECT_EQ(value->get_Value(&v), S_OK);
    EXPECT_EQ(v, 42);
    LONG d = 0;
    EXPECT_EQ(twice->Double(21, &d), S_OK);
    EXPECT_EQ(d, 42);
}

TEST_F(ObjectTest, QueryWithNullOutPointerIsRefused) {
    ComPtr<IUnknown> toy = MakeToy();
    EXPECT_EQ(toy->QueryInterface(IID_IToyValue, nullptr), E_POINTER);
}

// Follows a single count through two interfaces. Creation gives 1, AddRef 2, the query 3 and the
// second AddRef 4; four releases then lead back to 0, and only the last one runs the clean-up and
// the destructor.
TEST_F(ObjectTest, ReferenceCountIsSharedByAllInterfacesAndLastReleaseDestroys) {
    IUnknown* toy = nullptr;
    ASSERT_EQ(CreateInstance<CToy>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&toy)), S_OK);
    EXPECT_EQ(toy->AddRef(), 2u);
    IToyDouble* twice = nullptr;
    ASSERT_EQ(toy->QueryInterface(IID_IToyDouble, reinterpret_cast<void**>(&twice)), S_OK);
    EXPECT_EQ(twice->AddRef(), 4u);
    EXPECT_EQ(twice->Release(), 3u);
    EXPECT_EQ(twice->Release(), 2u);
    EXPECT_EQ(toy->Release(), 1u);
    EXPECT_EQ(toyHooks.finalReleases, 0);
    EXPECT_EQ(ThisModule().LockCount(), 1) << "a live object holds one module lock";
    EXPECT_EQ(toy->Release(), 0u);
    EXPECT_EQ(toyHooks.finalReleases, 1);
    EXPECT_EQ(toyHooks.destroyed, 1);
}

// One way for set-up to fail: by returning result, or by throwing bad_alloc, in which case result
// is S_OK and the expected code comes from the exception.
struct ConstructFailureCase {
    const char* name;
    HRESULT result;
    bool throwsBadAlloc;
    HRESULT expected;
};

class FinalConstructFailureTest : public ObjectTest,
                                  public ::testing::WithParamInterface<ConstructFailureCase> {
protected:
    // Serves as the outer object for the aggregated round. Its count must end at 0, since a failed
    // creation may not keep a reference to it.
    CountingUnknown outerProbe_;
};

TEST_P(FinalConstructFailureTest, DestroysTheObjectAndReturnsTheFailure) {
    toyHooks.finalConstructResult = GetParam().result;
    toyHooks.finalConstructThrowsBadAlloc = GetParam().throwsBadAlloc;
    // The first round creates a plain object and the second an aggregated one, so both paths
    // through CreateInstance have to clean up.
    for (IUnknown* outer : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&outerProbe_)}) {
        void* made = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateInstance<CToy>(outer, IID_IUnknown, &made), GetParam().expected);
        EXPECT_EQ(made, nullptr);
    }
    ComObject<CToy>* direct = reinterpret_cast<ComObject<CToy>*>(1);
    EXPECT_EQ(CreateDirect<CToy>(&direct), GetParam().expected);
    EXPECT_EQ(direct, nullptr);
    // Two objects from the loop and one from CreateDirect make three.
    EXPECT_EQ(toyHooks.constructed, 3);
    EXPECT_EQ(toyHooks.destroyed, 3);
    EXPECT_EQ(toyHooks.finalReleases, 3) << "clean-up runs after a failed set-up too";
    EXPECT_EQ(outerProbe_.refs, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinalConstructFailureTest,
    ::testing::Values(ConstructFailureCase{"Fails", ZEM_HR(0x80040309), false, ZEM_HR(0x80040309)},
                      ConstructFailureCase{"OutOfMemory", E_OUTOFMEMORY, false, E_OUTOFMEMORY},
                      ConstructFailureCase{"Throws", S_OK, true, E_OUTOFMEMORY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectTest, SetUpMayQueryItselfWithoutDestroyingTheObject) {
    // A query during set-up takes a reference and gives it back. If the count stood at 0 at that
    // time, the release would bring it back to 0 and destroy the object before its creator got it.
    toyHooks.finalConstructQueriesItself = true;
    ComPtr<IUnknown> toy = MakeToy();
    ASSERT_TRUE(toy);
    EXPECT_EQ(toyHooks.destroyed, 0);
    // One reference is held by toy and the other is the one just added; a higher number would mean
    // that set-up leaked one.
    EXPECT_EQ(toy->AddRef(), 2u) << "set-up's own reference must not stay behind";
    toy->Release();
}

TEST_F(ObjectTest, DirectCreationStartsAtZeroAndTheOwnerAddsTheFirstReference) {
    ComObject<CToy>* raw = nullptr;
    ASSERT_EQ(CreateDirect<CToy>(&raw), S_OK);
    // The object locks the module from its creation, even while its reference count is still 0.
    EXPECT_EQ(ThisModule().LockCount(), 1);
    raw->value_ = 7;  // the owner reaches the class's own members
    {
        // Takes the first reference, so the extra AddRef below returns 2. From here on the owner
        // decides how long raw stays valid.
        ComPtr<ComObject<CToy>> owner = raw;
        EXPECT_EQ(raw->AddRef(), 2u);
        raw->Release();
        ComPtr<IToyValue> value = owner.As<IToyValue>();
        LONG v = 0;
        value->get_Value(&v);
        EXPECT_EQ(v, 7);
    }
    // Both value and owner are gone by now, and the last release destroyed the object, so raw must
    // not be used any more.
    EXPECT_EQ(toyHooks.destroyed, 1);
}

// A hand-written outer object that aggregates a CToy and hands out its
// interfaces as its own, the way a host that aggregates us does.
class Outer final : public IUnknown {
public:
    // Passes itself as the outer and asks for IUnknown, the only interface an aggregated creation
    // may return. The inner_ pointer then holds the toy's own, non-delegating unknown.
    HRESULT Aggregate() { return CreateInstance<CToy>(this, IID_IUnknown, inner_.put_void()); }
    IUnknown* Inner() const { return inner_.get(); }
    void DropInner() { inner_.Reset(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered here and never forwarded, because the inner would return its own
        // unknown and the aggregate would have two identities.
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (!inner_) return E_NOINTERFACE;
        // The inner finds the interface, but the reference it takes is counted on this object, so
        // the caller's later Release arrives here too.
        return inner_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Does not delete at 0: the tests keep this object on the stack, and the count is only there
    // to be read.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    ULONG refs = 0;

private:
    ComPtr<IUnknown> inner_;
};

TEST_F(ObjectTest, AggregatedObjectDelegatesToTheOuterUnknown) {
    Outer outer;
    ASSERT_EQ(outer.Aggregate(), S_OK);
    EXPECT_EQ(outer.refs, 0u) << "the inner must not hold its outer";
    EXPECT_EQ(ThisModule().LockCount(), 1);

    IToyValue* value = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IToyValue, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_EQ(outer.refs, 1u) << "references to inner interfaces count on the outer";
    LONG v = 0;
    EXPECT_EQ(value->get_Value(&v), S_OK);
    EXPECT_EQ(v, 42);

    // Queries through an inner interface go to the outer, so identity is the outer's.
    IUnknown* identity = nullptr;
    ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    IToyDouble* twice = nullptr;
    ASSERT_EQ(value->QueryInterface(IID_IToyDouble, reinterpret_cast<void**>(&twice)), S_OK);
    // One reference for value and one for twice; the identity reference has already been given
    // back.
    EXPECT_EQ(outer.refs, 2u);
    twice->Release();
    value->Release();
    EXPECT_EQ(outer.refs, 0u);

    // The inner unknown itself does not delegate.
    IUnknown* inner = nullptr;
    ASSERT_EQ(outer.Inner()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(inner, outer.Inner());
    // Returns 1 because inner_ still holds its reference. The outer's count stays at 0 throughout,
    // which shows that the two counts are separate.
    EXPECT_EQ(inner->Release(), 1u);
    EXPECT_EQ(outer.refs, 0u);

    // Frees the toy while the outer still exists, so its destruction can be checked here.
    outer.DropInner();
    EXPECT_EQ(toyHooks.destroyed, 1);
    EXPECT_EQ(toyHooks.finalReleases, 1);
}

TEST_F(ObjectTest, AggregationRefusesAnyInterfaceButIUnknown) {
    Outer outer;
    for (const IID* iid : {&IID_IToyValue, &IID_IDispatch, &IID_IToyDouble}) {
        void* made = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateInstance<CToy>(&outer, *iid, &made), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(made, nullptr);
    }
    // The refusal comes before the toy is constructed, so nothing has to be undone.
    EXPECT_EQ(toyHooks.constructed, 0);
    EXPECT_EQ(outer.refs, 0u);
}

TEST_F(ObjectTest, PlainCreationForARefusedInterfaceLeavesNothing) {
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateInstance<CToy>(nullptr, IID_IToyUnused, &made), E_NOINTERFACE);
    EXPECT_EQ(made, nullptr);
    // Unlike a refused aggregation, a plain toy is built first and then queried; when the query
    // fails, it has to be destroyed again.
    EXPECT_EQ(toyHooks.constructed, 1);
    EXPECT_EQ(toyHooks.destroyed, 1);
}

}  // namespace
}  // namespace zem::atl::test
