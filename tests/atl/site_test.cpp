/*
 * A toy object is driven through IObjectWithSite and ISupportErrorInfo to check reference
 * ownership and the answers to queries. The fixture holds the object through one smart pointer and
 * lends it counting sites, whose refs field shows directly what the object keeps. The error info
 * suite needs no site and makes a new toy for each row.
 */
#include <gtest/gtest.h>

#include <string>

#include "atl/atl.h"
#include "counting_unknown.h"
#include "toy.h"

namespace zem::atl::test {
namespace {

class SiteTest : public ::testing::Test {
protected:
    // The local pointer gives up its reference on return, which leaves object_ as the only owner.
    // That is why a Reset in a test destroys the object.
    void SetUp() override {
        ComPtr<IUnknown> toy;
        ASSERT_EQ(CreateInstance<CToy>(nullptr, IID_IUnknown, toy.put_void()), S_OK);
        ASSERT_EQ(toy.As(&object_), S_OK);
    }

    // Members are destroyed in reverse order, so object_ goes first and can still release a site
    // that a test left set. Declared above the sites, it would call Release on a dead one.
    CountingUnknown first_;
    CountingUnknown second_;
    ComPtr<IObjectWithSite> object_;
};

TEST_F(SiteTest, KeepsOneReferenceToTheCurrentSite) {
    EXPECT_EQ(object_->SetSite(&first_), S_OK);
    EXPECT_EQ(first_.refs, 1u);
    EXPECT_EQ(object_->SetSite(&first_), S_OK);
    EXPECT_EQ(first_.refs, 1u) << "the same site again changes nothing";
    EXPECT_EQ(object_->SetSite(&second_), S_OK);
    EXPECT_EQ(first_.refs, 0u) << "the old site is released";
    EXPECT_EQ(second_.refs, 1u);
    EXPECT_EQ(object_->SetSite(nullptr), S_OK);
    EXPECT_EQ(second_.refs, 0u);
}

TEST_F(SiteTest, GetSiteQueriesTheKeptSite) {
    // A non-null filler, so the null check below proves that GetSite clears the output on failure
    // and doesn't just leave it alone.
    void* site = reinterpret_cast<void*>(1);
    EXPECT_EQ(object_->GetSite(IID_IUnknown, &site), E_FAIL);
    EXPECT_EQ(site, nullptr);
    EXPECT_EQ(object_->GetSite(IID_IUnknown, nullptr), E_POINTER);

    object_->SetSite(&first_);
    ASSERT_EQ(object_->GetSite(IID_ICountingProbe, &site), S_OK);
    EXPECT_EQ(site, static_cast<ICountingProbe*>(&first_));
    // One reference is the object's own, the other came with the pointer returned by GetSite and
    // is given back by the Release that follows.
    EXPECT_EQ(first_.refs, 2u);
    static_cast<IUnknown*>(site)->Release();

    site = reinterpret_cast<void*>(1);
    EXPECT_EQ(object_->GetSite(IID_IDispatch, &site), E_NOINTERFACE);
    EXPECT_EQ(site, nullptr);
}

TEST_F(SiteTest, DestroyingTheObjectReleasesTheSite) {
    object_->SetSite(&first_);
    // The site is not cleared first, so the drop to 0 has to come from the object's destruction.
    object_.Reset();
    EXPECT_EQ(first_.refs, 0u);
}

struct ErrorInfoCase {
    const char* name;
    const IID* iid;
    HRESULT expected;
};

class SupportErrorInfoTest : public ::testing::TestWithParam<ErrorInfoCase> {};

TEST_P(SupportErrorInfoTest, AnswersOnlyForTheMainInterface) {
    ComPtr<IUnknown> toy;
    ASSERT_EQ(CreateInstance<CToy>(nullptr, IID_IUnknown, toy.put_void()), S_OK);
    // The temporary pointer from As lives until the end of the full expression, long enough for
    // the call.
    EXPECT_EQ(toy.As<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(*GetParam().iid), GetParam().expected);
}

// IToyValue derives from IDispatch, yet asking for IDispatch gives S_FALSE: the answer depends on
// the exact IID, not on inheritance.
INSTANTIATE_TEST_SUITE_P(Table, SupportErrorInfoTest,
                         ::testing::Values(ErrorInfoCase{"Main", &IID_IToyValue, S_OK},
                                           ErrorInfoCase{"Dispatch", &IID_IDispatch, S_FALSE},
                                           ErrorInfoCase{"Other", &IID_IToyDouble, S_FALSE},
                                           ErrorInfoCase{"Unknown", &IID_IUnknown, S_FALSE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::atl::test
