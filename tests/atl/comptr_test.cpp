/*
 * Checks the reference arithmetic of ComPtr against CountingUnknown objects on the stack, whose
 * count is public and whose Release destroys nothing. Each test changes owners step by step and
 * compares the count after each change. The inner blocks end the owners' lives first, so the final
 * count of 0 can still be read.
 */
#include <gtest/gtest.h>

#include <utility>

#include "atl/comptr.h"
#include "counting_unknown.h"

namespace zem::atl::test {
namespace {

// Differs from IID_ICountingProbe only in the last byte, so CountingUnknown refuses it with
// E_NOINTERFACE.
ZEM_DEFINE_IID(IID_INotAnswered, 0x5D0C1A10, 0x3B2E, 0x4F61, 0x9A, 0x7E, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02);
struct INotAnswered : IUnknown {
    static constexpr const IID& iid = IID_INotAnswered;
};

TEST(ComPtrTest, EveryOwnerReleasesExactlyWhatItTook) {
    CountingUnknown a;
    CountingUnknown b;
    {
        ComPtr<IUnknown> p(&a);
        EXPECT_EQ(a.refs, 1u);
        ComPtr<IUnknown> copy = p;
        EXPECT_EQ(a.refs, 2u);
        ComPtr<IUnknown> moved = std::move(copy);
        EXPECT_EQ(a.refs, 2u) << "a move takes no reference";
        EXPECT_FALSE(copy);

        moved = p;  // same pointer
        EXPECT_EQ(a.refs, 2u);
        ComPtr<IUnknown>& alias = p;  // self-assignment, written so no compiler objects
        p = alias;
        EXPECT_EQ(a.refs, 2u);

        // Assigning a raw pointer takes a reference on b and gives back the one on a, leaving p as
        // the only owner of a.
        moved = &b;
        EXPECT_EQ(a.refs, 1u);
        EXPECT_EQ(b.refs, 1u);
        moved = std::move(p);
        EXPECT_EQ(a.refs, 1u);
        EXPECT_EQ(b.refs, 0u);
        p = nullptr;
        EXPECT_EQ(a.refs, 1u);
    }
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(b.refs, 0u);
}

TEST(ComPtrTest, AttachDetachAndPutHandOverOwnership) {
    CountingUnknown a;
    CountingUnknown b;
    // Stands for a reference the caller already owns, which Attach then adopts without adding
    // another.
    a.AddRef();
    {
        ComPtr<IUnknown> p;
        p.Attach(&a);
        EXPECT_EQ(a.refs, 1u) << "attach adopts the caller's reference";
        IUnknown* detached = p.Detach();
        EXPECT_EQ(detached, &a);
        EXPECT_EQ(a.refs, 1u);
        p.Attach(detached);

        // put() lends the slot to an out-parameter after dropping the old reference.
        ASSERT_EQ(b.QueryInterface(IID_IUnknown, p.put_void()), S_OK);
        EXPECT_EQ(a.refs, 0u);
        EXPECT_EQ(b.refs, 1u);

        IUnknown* copy = nullptr;
        EXPECT_EQ(p.CopyTo(&copy), S_OK);
        EXPECT_EQ(copy, &b);
        EXPECT_EQ(b.refs, 2u);
        // CopyTo added a reference for the caller, so it has to be given back by hand; p keeps its
        // own.
        copy->Release();
        EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);
    }
    EXPECT_EQ(b.refs, 0u);
}

TEST(ComPtrTest, AsQueriesThroughTheTargetIid) {
    CountingUnknown a;
    ComPtr<IUnknown> p(&a);
    ComPtr<ICountingProbe> probe;
    EXPECT_EQ(p.As(&probe), S_OK);
    // One reference belongs to p and one to probe.
    EXPECT_EQ(a.refs, 2u);

    ComPtr<INotAnswered> refused;
    EXPECT_EQ(p.As(&refused), E_NOINTERFACE);
    EXPECT_FALSE(refused);
    try {
        (void)p.As<INotAnswered>();
        ADD_FAILURE() << "the throwing form must throw";
    } catch (const ComError& e) {
        EXPECT_EQ(e.code(), E_NOINTERFACE);
    }
    EXPECT_EQ(a.refs, 2u);

    ComPtr<IUnknown> empty;
    // A failed query also clears its target: probe gives up the reference it held, and the count
    // falls from 2 to 1.
    EXPECT_EQ(empty.As(&probe), E_POINTER);
    EXPECT_FALSE(probe);
    EXPECT_EQ(a.refs, 1u);

    // Querying into the pointer being queried still reaches the object.
    EXPECT_EQ(p.As(&p), S_OK);
    EXPECT_EQ(a.refs, 1u);
}

}  // namespace
}  // namespace zem::atl::test
