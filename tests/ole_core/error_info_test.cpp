/*
 * Checks error objects and the slot in which each thread keeps its pending one. makeError builds
 * an object through its writing interface and returns the reading one; the tests then pass it
 * through SetErrorInfo and GetErrorInfo and watch who gets it. Setting gives the slot its own
 * reference, fetching moves that reference to the caller and leaves the slot empty. The fixture
 * clears the slot after each test, as it outlives the test on the thread.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ole_test;

namespace {

// The query adds a second reference and the Release drops the first, so the caller owns exactly
// one and must release it.
IErrorInfo* makeError(const char16_t* description) {
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetGUID(IID_IDispatch);
    // The setters take a non-const pointer, so the literals need a cast.
    create->SetSource(const_cast<LPOLESTR>(u"Zem.Test.1"));
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    return info;
}

// Every test leaves the thread without a pending error object.
class ErrorObjects : public testing::Test {
protected:
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorObjects, CarryWhatWasSet) {
    IErrorInfo* info = makeError(u"File access error.");
    GUID guid{};
    info->GetGUID(&guid);
    EXPECT_EQ(guid, IID_IDispatch);
    BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_EQ(textOf(text), u"File access error.");
    SysFreeString(text);
    info->GetSource(&text);
    EXPECT_EQ(textOf(text), u"Zem.Test.1");
    SysFreeString(text);
    info->GetHelpFile(&text);
    // No help file was set, so the getter gives null and there is nothing to free.
    EXPECT_EQ(text, nullptr);
    // Starts at 7 so that the 0 below must have been written by the getter.
    DWORD context = 7;
    info->GetHelpContext(&context);
    EXPECT_EQ(context, 0u);
    info->Release();
}

// COM requires a query for IUnknown to give the same pointer from whichever interface it starts,
// since clients compare these pointers to tell objects apart.
TEST_F(ErrorObjects, AnswerBothInterfacesWithOneIdentity) {
    IErrorInfo* info = makeError(u"x");
    IUnknown* fromInfo = nullptr;
    ICreateErrorInfo* create = nullptr;
    IUnknown* fromCreate = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInfo)), S_OK);
    ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&create)), S_OK);
    ASSERT_EQ(create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCreate)), S_OK);
    EXPECT_EQ(fromInfo, fromCreate);
    void* other = nullptr;
    EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    fromInfo->Release();
    fromCreate->Release();
    create->Release();
    info->Release();
}

TEST_F(ErrorObjects, GetHandsTheObjectOverAndClearsTheSlot) {
    IErrorInfo* info = makeError(u"Busy error.");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    // The slot has a reference of its own, so the object lives on and can be compared below.
    info->Release();
    IErrorInfo* fetched = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &fetched), S_OK);
    EXPECT_EQ(fetched, info);
    fetched->Release();
    // A non-null start value shows that the empty slot writes null as well as returning S_FALSE.
    IErrorInfo* again = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_EQ(again, nullptr);
}

TEST_F(ErrorObjects, ANewReportReplacesTheOld) {
    IErrorInfo* first = makeError(u"first");
    IErrorInfo* second = makeError(u"second");
    SetErrorInfo(0, first);
    // Drops the slot's reference to first, which is then kept alive by the test's own reference
    // alone.
    SetErrorInfo(0, second);
    first->Release();
    second->Release();
    IErrorInfo* fetched = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &fetched), S_OK);
    BSTR text = nullptr;
    fetched->GetDescription(&text);
    EXPECT_EQ(textOf(text), u"second");
    SysFreeString(text);
    fetched->Release();
}

TEST_F(ErrorObjects, BelongToTheThreadThatSetThem) {
    IErrorInfo* mine = makeError(u"main thread");
    SetErrorInfo(0, mine);
    mine->Release();
    // Starts as a failure code, so S_FALSE can come just from the call on the other thread.
    HRESULT seenByOther = E_FAIL;
    std::thread other([&] {
        IErrorInfo* info = nullptr;
        seenByOther = GetErrorInfo(0, &info);
        // An object left pending by a thread is released when the thread ends.
        IErrorInfo* left = makeError(u"left behind");
        SetErrorInfo(0, left);
        left->Release();
    });
    // After the join seenByOther may be read, and the other thread's slot is gone. What that
    // thread left there must not replace this thread's object.
    other.join();
    EXPECT_EQ(seenByOther, S_FALSE);
    IErrorInfo* fetched = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &fetched), S_OK);
    BSTR text = nullptr;
    fetched->GetDescription(&text);
    EXPECT_EQ(textOf(text), u"main thread");
    SysFreeString(text);
    fetched->Release();
}

}  // namespace
