// The object's COM identity: the interfaces it answers and which of them
// report errors.
#include "converter_host.h"
#include "test_arrays.h"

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
    // Holds whichever interface the row asks for. This is possible because every COM interface
    // begins with the methods of IUnknown.
    atl::ComPtr<IUnknown> found;
    EXPECT_EQ(converter_->QueryInterface(*c.iid, found.put_void()), c.expected);
    // Rows that expect a refusal end here, as there is no pointer to ask for its identity.
    if (c.expected != S_OK) return;
    atl::ComPtr<IUnknown> identity;
    ASSERT_EQ(found->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    atl::ComPtr<IUnknown> expected;
    ASSERT_EQ(converter_->QueryInterface(IID_IUnknown, expected.put_void()), S_OK);
    // COM compares objects by their IUnknown pointer, so asking for it through any interface must
    // give the same address.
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
    // The object does answer IDispatch, but it vouches for error objects only on its own
    // interface, and S_FALSE is the regular way to say no.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(ConverterTest, DispatchSideIsTheDualInterface) {
    atl::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(converter_.As(&dispatch), S_OK);
    // Equal addresses show that late-bound and early-bound callers share one interface pointer,
    // with no separate dispatch object between them.
    EXPECT_EQ(static_cast<IDispatch*>(converter_.get()), dispatch.get());
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    // For GetTypeInfoCount, 1 means that the object provides type information and 0 that it does
    // not.
    EXPECT_EQ(count, 1u);
}

struct NameCase {
    const char16_t* name;
    DISPID id;
};

TEST_F(ConverterTest, LateBindingFindsEveryMethod) {
    // Callers may store these numbers and skip the lookup, as the Invoke test below does with 3
    // and 4, so renumbering a method would break them.
    const NameCase names[] = {{u"SetConversionMode", 1}, {u"ConvertArray", 2}, {u"SetTargetFormat", 3},
                              {u"SetConverterParam", 4}, {u"GetConverterParam", 5}};
    for (const auto& n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 0;
        ASSERT_EQ(converter_->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << atl::Bstr::ToUtf8(n.name);
        EXPECT_EQ(id, n.id) << atl::Bstr::ToUtf8(n.name);
    }
}

// Script hosts reach the same object: a setting stored through Invoke is read
// back early-bound, and a target set through Invoke governs the next conversion.
TEST_F(ConverterTest, InvokeReachesTheObject) {
    atl::Variant args[4] = {atl::Variant::MakeI4(0), atl::Variant::MakeI4(8), atl::Variant::MakeI4(1),
                            atl::Variant::MakeI4(22050)};  // reversed, as DISPPARAMS holds them
    VARIANTARG raw[4];
    // This copies the bare structures. Ownership stays with args, which must outlive the call, and
    // raw is never cleared.
    for (int i = 0; i < 4; ++i) raw[i] = *args[i];
    DISPPARAMS params{raw, nullptr, 4, 0};
    EXPECT_EQ(converter_->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    // One stereo frame of two 16-bit samples, both 0x4000. The target set above is mono with 8
    // bits, so a single byte is left after the 18-byte header.
    const std::vector<uint8_t> frame = {0x00, 0x40, 0x00, 0x40};
    const auto out = Convert(convert::test::arrayOf({.channels = 2, .rate = 22050, .bits = 16}, frame));
    ASSERT_EQ(out.size(), 18u + 1u);
    // The rate is a four-byte field, but 22050 is 0x5622 and fits in the lower two bytes read
    // here.
    EXPECT_EQ(out[4] | out[5] << 8, 22050);  // nSamplesPerSec
    EXPECT_EQ(out[2], 1);                    // nChannels

    atl::Bstr name(u"ChannelsConfigReverbPreset");
    // The order is reversed here too: the value comes first and the parameter's name last. Both
    // strings belong to setArgs, and setRaw only borrows their pointers.
    atl::Variant setArgs[2] = {atl::Variant::MakeBstr(std::string_view("Hall")), atl::Variant::MakeBstr(name)};
    VARIANTARG setRaw[2] = {*setArgs[0], *setArgs[1]};
    DISPPARAMS setParams{setRaw, nullptr, 2, 0};
    EXPECT_EQ(converter_->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &setParams, nullptr, nullptr, nullptr), S_OK);
    atl::Variant back;
    ASSERT_EQ(converter_->GetConverterParam(name.get(), back.put()), S_OK);
    ASSERT_EQ(back.vt(), VT_BSTR);
    EXPECT_EQ(atl::Bstr::CopyOf(back->bstrVal).ToUtf8(), "Hall");
}

}  // namespace
}  // namespace zem::compress::test
