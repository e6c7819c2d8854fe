/*
 * Raises errors through zem::ReportError and reads them back from the thread's COM error object,
 * as a client would. A table pairs error codes with the interface and description they must carry,
 * and ExpectReports walks it. The source text depends on whether the class is registered, so the
 * tests run the same table in both states. Fetching an error also removes it from the thread, so
 * each report must be fetched once before the next check.
 */
#include <gtest/gtest.h>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "common/errors.h"
#include "module_host.h"

namespace {

using zem::atl::Bstr;
using zem::atl::ComPtr;
using zem::test::ModuleHost;

struct ReportCase {
    HRESULT code;
    const IID* iid;
    std::u16string description;
};

// Rows use different interfaces, so a report that carried one fixed GUID would fail.
const ReportCase kReports[] = {
    {zem::ZEM_E_UNEXPECTED, &IID_IAudioFileWMA3, u"Unexpected error."},
    {zem::ZEM_E_BUSY, &IID_IAudioBroadcastServiceWMA3, u"Busy error."},
    {zem::ZEM_E_FILE_ACCESS, &IID_IAudioFileWMA3, u"File access error."},
    {zem::ZEM_E_FILE_FORMAT, &IID_IAudioFileWMA3, u"File format error."},
    {zem::ZEM_E_INVALID_OPERATION, &IID_IAudioBroadcastServiceWMA3, u"Invalid operation."},
    {zem::ZEM_E_NOT_INSTALLED, &IID_IAudioFileWMAInformation3, u"Control not installed."},
    {zem::ZEM_E_CODEC, &IID_IAudioFileWMAInformation3, u"ACM audio codec is not installed."},
};

// present tells a missing error object from one whose texts are empty.
struct SeenError {
    GUID guid{};
    std::u16string source, description;
    bool present = false;
};

SeenError FetchErrorInfo() {
    SeenError seen;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo answers S_FALSE when the thread has no error object; the result then keeps
    // present == false.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return seen;
    seen.present = true;
    EXPECT_EQ(info->GetGUID(&seen.guid), S_OK);
    Bstr source, description;
    EXPECT_EQ(info->GetSource(source.put()), S_OK);
    EXPECT_EQ(info->GetDescription(description.put()), S_OK);
    // Copied into strings of the result, because the Bstr objects end with this function.
    seen.source = source.view();
    seen.description = description.view();
    return seen;
}

void ExpectReports(const std::u16string& expectedSource) {
    for (const ReportCase& c : kReports) {
        // The class whose ProgID names the source is the one registered now.
        EXPECT_EQ(zem::ReportError(CLSID_AudioInfo, *c.iid, c.code), c.code);
        const SeenError seen = FetchErrorInfo();
        ASSERT_TRUE(seen.present) << std::hex << c.code;
        EXPECT_TRUE(IsEqualGUID(seen.guid, *c.iid)) << std::hex << c.code;
        EXPECT_EQ(seen.source, expectedSource) << std::hex << c.code;
        EXPECT_EQ(seen.description, c.description) << std::hex << c.code;
        // GetErrorInfo hands the object over: the thread has none left.
        EXPECT_FALSE(FetchErrorInfo().present);
    }
}

TEST_F(ModuleHost, ReportedErrorsCarryTheRegisteredProgIdAsSource) {
    ASSERT_EQ(Register(), S_OK);
    ExpectReports(u"ZemAudioFileWMA3.AudioInfo.1");
}

TEST_F(ModuleHost, ReportedErrorsOfAnUnregisteredClassHaveNoSource) {
    ExpectReports(u"");
    ASSERT_EQ(Register(), S_OK);
    // Covers a class that was registered and then removed, besides the one that never was.
    ASSERT_EQ(Unregister(), S_OK);
    ExpectReports(u"");
}

TEST_F(ModuleHost, ZeroCodeIsReturnedAsAnException) {
    // S_OK would tell the caller that nothing went wrong, so ReportError turns a zero code into
    // DISP_E_EXCEPTION and still stores the given text.
    EXPECT_EQ(zem::ReportError(CLSID_AudioInfo, u"Something.", IID_IAudioFileWMA3, S_OK), DISP_E_EXCEPTION);
    EXPECT_EQ(FetchErrorInfo().description, u"Something.");
}

TEST_F(ModuleHost, ALaterSuccessLeavesTheErrorObjectInPlace) {
    // The report comes first; registration, creation and a property read then all succeed, and
    // none of them may clear it.
    ASSERT_EQ(zem::ReportError(CLSID_AudioInfo, IID_IAudioFileWMA3, zem::ZEM_E_BUSY), zem::ZEM_E_BUSY);
    ASSERT_EQ(Register(), S_OK);
    ComPtr<IAudioInfo> info;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioInfo, info.put_void()), S_OK);
    LONG rate = 0;
    ASSERT_EQ(info->get_SampleRate(&rate), S_OK);
    EXPECT_EQ(FetchErrorInfo().description, u"Busy error.");
}

}  // namespace
