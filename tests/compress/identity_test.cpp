// The object's COM identity: the interfaces it answers and which of them
// report errors.
#include "converter_host.h"

namespace zem::compress::test {
namespace {

struct InterfaceCase {
    const char* name;
    const IID* iid;
    HRESULT expected;
};

class Identity : public ConverterTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(Identity, AnswersItsInterfacesOnOneIdentity) {
    const auto& c = GetParam();
    atl::ComPtr<IUnknown> found;
    EXPECT_EQ(converter_->QueryInterface(*c.iid, found.put_void()), c.expected);
    if (c.expected != S_OK) return;
    atl::ComPtr<IUnknown> identity;
    ASSERT_EQ(found->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    atl::ComPtr<IUnknown> expected;
    ASSERT_EQ(converter_->QueryInterface(IID_IUnknown, expected.put_void()), S_OK);
    EXPECT_EQ(identity.get(), expected.get());
}

INSTANTIATE_TEST_SUITE_P(Table, Identity,
                         ::testing::Values(InterfaceCase{"IUnknown", &IID_IUnknown, S_OK},
                                           InterfaceCase{"IDispatch", &IID_IDispatch, S_OK},
                                           InterfaceCase{"IZemAudioCompress3", &IID_IZemAudioCompress3, S_OK},
                                           InterfaceCase{"ISupportErrorInfo", &IID_ISupportErrorInfo, S_OK},
                                           InterfaceCase{"IObjectWithSite", &IID_IObjectWithSite, E_NOINTERFACE},
                                           InterfaceCase{"IClassFactory", &IID_IClassFactory, E_NOINTERFACE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConverterTest, ReportsErrorInfoForItsInterfaceOnly) {
    atl::ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(converter_.As(&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IZemAudioCompress3), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(ConverterTest, DispatchSideIsTheDualInterface) {
    atl::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(converter_.As(&dispatch), S_OK);
    EXPECT_EQ(static_cast<IDispatch*>(converter_.get()), dispatch.get());
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace zem::compress::test
