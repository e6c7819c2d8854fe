/*
 * Exercises the module's class object cache, its lock count and its registry hooks. The fixture
 * registers a toy class and a hand-written probe class object, and Term in the teardown must bring
 * every count back to zero. Requests go through GetClassObject, which creates a class object once
 * and then hands out the cached one. Objects, server locks and class objects held by clients keep
 * the module loaded, while the cache's own reference does not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "atl/atl.h"
#include "counting_unknown.h"
#include "toy.h"

// Reaches the Module of another shared object, to compare it with the one ThisModule returns here.
extern "C" zem::atl::Module* SecondModuleInstance();

namespace zem::atl::test {
namespace {

ZEM_DEFINE_IID(CLSID_Probe, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x21);
// Not in the fixture's map, so a request for it finds no class.
ZEM_DEFINE_IID(CLSID_Missing, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x22);
ZEM_DEFINE_IID(IID_IEmptyAnswer, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x23);

// A class object that lets the test see how often it is made and how many
// references it holds, and that answers one IID with success but no pointer.
class ProbeClassObject final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Success with a null pointer breaks the COM contract; the SuccessWithoutPointer row
        // expects the module to turn it into an error.
        if (IsEqualIID(riid, IID_IEmptyAnswer)) return S_OK;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Never deletes, because the probe is a static object that outlives each module set-up.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    // Atomic because several threads take references at once in the serialisation test.
    std::atomic<ULONG> refs{0};
};

ProbeClassObject probe;
// Counts calls to the creator below. It is global, so the fixture resets it before each test.
std::atomic<int> probeCreations{0};

HRESULT CreateProbeClassObject(REFIID riid, void** ppv) {
    ++probeCreations;
    // Widen the window in which a second thread could create it too.
    std::this_thread::yield();
    return probe.QueryInterface(riid, ppv);
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks and their counters are global, so settings left by an earlier test are wiped
        // before the module is set up.
        toyHooks = {};
        probeCreations = 0;
        std::vector<ObjectMapEntry> map;
        map.push_back(MakeObjectMapEntry<CToy>(CLSID_Toy));
        map.push_back(ObjectMapEntry{CLSID_Probe, &CreateProbeClassObject, nullptr, {}});
        ASSERT_EQ(ThisModule().Init(std::move(map)), S_OK);
    }
    void TearDown() override {
        // Term has to run before the checks, since the cache still holds a reference to the probe
        // until then.
        ThisModule().Term();
        EXPECT_EQ(probe.refs, 0u) << "teardown releases the cached class objects";
        EXPECT_EQ(ThisModule().LockCount(), 0);
        EXPECT_EQ(toyHooks.constructed, toyHooks.destroyed);
    }

    // Each call asks the module again and returns a new client reference, which counts towards the
    // module lock until it is released.
    static ComPtr<IClassFactory> ToyFactory() {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(ThisModule().GetClassObject(CLSID_Toy, IID_IClassFactory, factory.put_void()), S_OK);
        return factory;
    }
};

// One row of the GetClassObject table. With nullOut set, the call gets a null out pointer and only
// the result code is checked.
struct GetClassObjectCase {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    bool nullOut;
    HRESULT expected;
};

class GetClassObjectTest : public ModuleTest, public ::testing::WithParamInterface<GetClassObjectCase> {};

TEST_P(GetClassObjectTest, Answers) {
    const GetClassObjectCase& c = GetParam();
    // Starts as a non-null dummy, so a null afterwards proves that the failing call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ThisModule().GetClassObject(*c.clsid, *c.iid, c.nullOut ? nullptr : &out), c.expected);
    if (c.nullOut) return;
    if (SUCCEEDED(c.expected)) {
        // Stops before the Release below would run on a null pointer.
        ASSERT_NE(out, nullptr);
        static_cast<IUnknown*>(out)->Release();
    } else {
        EXPECT_EQ(out, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetClassObjectTest,
    ::testing::Values(
        GetClassObjectCase{"ClassFactory", &CLSID_Toy, &IID_IClassFactory, false, S_OK},
        GetClassObjectCase{"Unknown", &CLSID_Toy, &IID_IUnknown, false, S_OK},
        GetClassObjectCase{"NotAFactoryInterface", &CLSID_Toy, &IID_IToyValue, false, E_NOINTERFACE},
        GetClassObjectCase{"UnknownClass", &CLSID_Missing, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
        GetClassObjectCase{"NullOut", &CLSID_Toy, &IID_IClassFactory, true, E_POINTER},
        GetClassObjectCase{"SuccessWithoutPointer", &CLSID_Probe, &IID_IEmptyAnswer, false,
                           CLASS_E_CLASSNOTAVAILABLE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, NotSetUpAnswersUnexpectedBeforeLookingAtTheOutPointer) {
    // Undoes the fixture's Init. The teardown calls Term once more, so a second Term has to be
    // harmless.
    ThisModule().Term();
    void* out = nullptr;
    EXPECT_EQ(ThisModule().GetClassObject(CLSID_Toy, IID_IClassFactory, &out), E_UNEXPECTED);
    EXPECT_EQ(ThisModule().GetClassObject(CLSID_Toy, IID_IClassFactory, nullptr), E_UNEXPECTED);
}

TEST_F(ModuleTest, EveryRequestGetsTheSameClassObject) {
    ComPtr<IClassFactory> first = ToyFactory();
    // Drops the only client reference, so that the next request depends on the cache to keep the
    // class object.
    first.Reset();
    ComPtr<IClassFactory> second = ToyFactory();
    ComPtr<IUnknown> third;
    ASSERT_EQ(ThisModule().GetClassObject(CLSID_Toy, IID_IUnknown, third.put_void()), S_OK);
    // Compared through IUnknown, because COM promises the same pointer for one object only on that
    // interface.
    EXPECT_EQ(second.As<IUnknown>(), third);
}

TEST_F(ModuleTest, FirstCreationIsSerialisedAcrossThreads) {
    // Sized before the threads start, so the slots never move and each thread writes only its own.
    std::vector<IUnknown*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] {
            ThisModule().GetClassObject(CLSID_Probe, IID_IUnknown, reinterpret_cast<void**>(&slot));
        });
    }
    // All threads must have finished before the slots and the counters are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(probeCreations, 1);
    for (IUnknown* p : seen) {
        EXPECT_EQ(p, static_cast<IUnknown*>(&probe));
        // Gives back the eight client references one by one, which leaves the cache's.
        if (p) p->Release();
    }
    EXPECT_EQ(probe.refs, 1u) << "only the cache's reference is left";
}

TEST_F(ModuleTest, CachedClassObjectIsALockOnlyWhileAClientHoldsIt) {
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory = ToyFactory();
    // The first client reference turns the cached class object into one lock; a second one adds
    // nothing, and only the last release removes it.
    EXPECT_EQ(ThisModule().LockCount(), 1);
    ComPtr<IClassFactory> again = ToyFactory();
    EXPECT_EQ(ThisModule().LockCount(), 1) << "several client references are one lock";
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_FALSE);
    again.Reset();
    factory.Reset();
    EXPECT_EQ(ThisModule().LockCount(), 0) << "the cache's own reference is no lock";
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, LockCountFollowsObjectsAndLockServer) {
    ComPtr<IClassFactory> factory = ToyFactory();
    ComPtr<IToyValue> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IToyValue, object.put_void()), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    // Without this the factory reference held here would count as a third lock.
    factory.Reset();
    EXPECT_EQ(ThisModule().LockCount(), 2) << "one object and one server lock";

    struct Step {
        const char* what;
        std::function<void()> act;
        LONG locks;
        HRESULT canUnload;
    };
    // The rows run in order and build on each other: from 2 locks the count goes to 1, 2, 1 and 0.
    // The temporary factory in each row is released when its statement ends, so it adds no lock to
    // the figures.
    const Step steps[] = {
        {"release the object", [&] { object.Reset(); }, 1, S_FALSE},
        {"second server lock", [] { ToyFactory()->LockServer(TRUE); }, 2, S_FALSE},
        {"unlock once", [] { ToyFactory()->LockServer(FALSE); }, 1, S_FALSE},
        {"unlock again", [] { ToyFactory()->LockServer(FALSE); }, 0, S_OK},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(ThisModule().LockCount(), step.locks) << step.what;
        EXPECT_EQ(ThisModule().CanUnloadNow(), step.canUnload) << step.what;
    }
}

TEST_F(ModuleTest, FactoryMakesPlainObjectsAndRefusesAggregationForOtherInterfaces) {
    ComPtr<IClassFactory> factory = ToyFactory();
    ComPtr<IToyDouble> plain;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IToyDouble, plain.put_void()), S_OK);
    ASSERT_TRUE(plain);

    CountingUnknown outer;
    void* refused = reinterpret_cast<void*>(1);
    // An outer object may ask only for IUnknown at creation, since it needs the inner's own
    // unknown to control its lifetime.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IToyValue, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    ComPtr<IUnknown> inner;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    ComPtr<IToyValue> delegating;
    ASSERT_EQ(inner.As(&delegating), S_OK);
    // The query on the inner unknown returned an interface that counts on the outer, so the
    // reference appears there.
    EXPECT_EQ(outer.refs, 1u);
    // Released before inner, which is what keeps the aggregated object alive.
    delegating.Reset();
    inner.Reset();
    EXPECT_EQ(outer.refs, 0u);

    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IToyValue, nullptr), E_POINTER);
}

TEST_F(ModuleTest, FactoryReturnsTheSetUpFailure) {
    toyHooks.finalConstructResult = ZEM_HR(0x80040309);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ToyFactory()->CreateInstance(nullptr, IID_IUnknown, &out), ZEM_HR(0x80040309));
    EXPECT_EQ(out, nullptr);
    // The failed object left no lock behind, and the temporary factory is gone as well.
    EXPECT_EQ(ThisModule().CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, EachSharedObjectHasItsOwnModule) {
    Module* other = SecondModuleInstance();
    ASSERT_NE(other, &ThisModule()) << "two servers in one process would share one lock count";
    ComPtr<IClassFactory> factory = ToyFactory();
    // Still 0 although the factory held here locks this module.
    EXPECT_EQ(other->LockCount(), 0);
    EXPECT_EQ(other->CanUnloadNow(), S_OK);
    EXPECT_FALSE(other->IsInitialized());
}

TEST_F(ModuleTest, RegistryHooksRunInMapOrderAndStopAtTheFirstFailure) {
    struct Case {
        const char* name;
        HRESULT secondResult;
        std::string expectedOrder;
        HRESULT expected;
    };
    const Case cases[] = {
        {"all succeed", S_OK, "1+2+3+", S_OK},
        {"second fails", E_ACCESSDENIED, "1+2+", E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        // Ends the set-up made by the fixture or the previous round, so that Init can take a new
        // map.
        ThisModule().Term();
        std::string order;
        // Makes a hook that appends its id and + or - to order, then returns the given result. The
        // id and result are copied, while order is shared by all hooks of the round.
        auto hook = [&order](char id, HRESULT result) {
            return [&order, id, result](bool registering) {
                order += id;
                order += registering ? '+' : '-';
                return result;
            };
        };
        std::vector<ObjectMapEntry> map;
        map.push_back(MakeObjectMapEntry<CToy>(CLSID_Toy, hook('1', S_OK)));
        map.push_back(ObjectMapEntry{CLSID_Probe, &CreateProbeClassObject, nullptr, hook('2', c.secondResult)});
        map.push_back(ObjectMapEntry{CLSID_Missing, nullptr, nullptr, {}});  // no rows of its own
        map.push_back(MakeObjectMapEntry<CToy>(CLSID_Toy, hook('3', S_OK)));
        ASSERT_EQ(ThisModule().Init(std::move(map)), S_OK);
        // When the second hook fails, the walk stops there: order is 1+2+, hook 3 never runs, and
        // the caller gets E_ACCESSDENIED. When all succeed, the entry without a hook is passed
        // over.
        EXPECT_EQ(ThisModule().UpdateClassRegistry(true), c.expected) << c.name;
        EXPECT_EQ(order, c.expectedOrder) << c.name;
    }
}

}  // namespace
}  // namespace zem::atl::test
