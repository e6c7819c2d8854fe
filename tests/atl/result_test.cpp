/*
 * Lambdas that throw or return early are run here to pin down which HRESULT the error macros make
 * of them. Guarded wraps a body in a try block closed by the catch macro, so the first table
 * checks the way from exception to return code, and that no COM error object is left behind. The
 * second table calls the RETURN macros inside lambdas that return HRESULT themselves, with a
 * counter passed by reference to show how far the lambda got. Both tables are parameterised suites
 * that take the test name from the row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "atl/atl.h"
#include "ole/api.h"

namespace zem::atl::test {
namespace {

// The macro supplies the catch clauses, so it must directly follow the try block. Nothing comes
// after it, so its handlers have to return a value themselves.
HRESULT Guarded(const std::function<void()>& body) {
    try {
        body();
        return S_OK;
    }
    ZEM_CATCH_RETURN()
}

struct CatchCase {
    const char* name;
    std::function<void()> body;
    HRESULT expected;
};

class CatchReturnTest : public ::testing::TestWithParam<CatchCase> {};

TEST_P(CatchReturnTest, TurnsWhatEscapesIntoAnHresultAndSetsNoErrorObject) {
    // The error object belongs to the thread and outlives a test. Without this reset, one left by
    // earlier code would make GetErrorInfo answer S_OK below.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(Guarded(GetParam().body), GetParam().expected);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
}

// S_FALSE is a success code, so THROW_IF_FAILED lets it pass and Guarded gives its own S_OK, not
// S_FALSE. A ComError that carries S_FALSE is different: something was thrown, so the caller must
// see a failure, here E_UNEXPECTED. The thrown int reaches only a catch-all handler.
INSTANTIATE_TEST_SUITE_P(
    Table, CatchReturnTest,
    ::testing::Values(CatchCase{"Nothing", [] {}, S_OK},
                      CatchCase{"ComError", [] { throw ComError(ZEM_HR(0x80040502)); }, ZEM_HR(0x80040502)},
                      CatchCase{"ThrowIfFailed", [] { THROW_IF_FAILED(DISP_E_OVERFLOW); }, DISP_E_OVERFLOW},
                      CatchCase{"ThrowIfFailedSuccess", [] { THROW_IF_FAILED(S_FALSE); }, S_OK},
                      CatchCase{"NullAlloc", [] { THROW_IF_NULL_ALLOC(static_cast<void*>(nullptr)); },
                                E_OUTOFMEMORY},
                      CatchCase{"ComErrorWithSuccessCode", [] { throw ComError(S_FALSE); }, E_UNEXPECTED},
                      CatchCase{"BadAlloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
                      CatchCase{"StdException", [] { throw std::runtime_error("x"); }, E_UNEXPECTED},
                      CatchCase{"NotAnException", [] { throw 3; }, E_UNEXPECTED}),
    [](const auto& info) { return std::string(info.param.name); });

// Each step records that it ran, so a test sees where the early return happened.
struct ReturnCase {
    const char* name;
    std::function<HRESULT(int& reached)> body;
    HRESULT expected;
    // Value of the counter after the call: usually 0 for an early return and 1 for running on.
    int reached;
};

class ReturnMacroTest : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(ReturnMacroTest, ReturnsEarlyOnlyOnItsCondition) {
    int reached = 0;
    EXPECT_EQ(GetParam().body(reached), GetParam().expected);
    EXPECT_EQ(reached, GetParam().reached);
}

// Gives the not-null row an address. A lambda without captures can name it because it has static
// storage.
int dummy = 0;

// IfFailedEvaluatesOnce counts inside the macro argument: 1 means one evaluation, and a macro that
// repeated its argument would leave 2. The extra parentheses keep the comma expression a single
// macro argument.
INSTANTIATE_TEST_SUITE_P(
    Table, ReturnMacroTest,
    ::testing::Values(
        ReturnCase{"IfFailedPasses", [](int& r) { RETURN_IF_FAILED(S_FALSE); r = 1; return S_OK; }, S_OK, 1},
        ReturnCase{"IfFailedReturns", [](int& r) { RETURN_IF_FAILED(E_FAIL); r = 1; return S_OK; }, E_FAIL, 0},
        ReturnCase{"IfFailedEvaluatesOnce",
                   [](int& r) { RETURN_IF_FAILED((++r, E_FAIL)); return S_OK; }, E_FAIL, 1},
        ReturnCase{"HrIfTrue", [](int& r) { RETURN_HR_IF(E_INVALIDARG, true); r = 1; return S_OK; }, E_INVALIDARG, 0},
        ReturnCase{"HrIfFalse", [](int& r) { RETURN_HR_IF(E_INVALIDARG, false); r = 1; return S_OK; }, S_OK, 1},
        ReturnCase{"HrIfNull",
                   [](int& r) { RETURN_HR_IF_NULL(E_POINTER, static_cast<int*>(nullptr)); r = 1; return S_OK; },
                   E_POINTER, 0},
        ReturnCase{"HrIfNotNull", [](int& r) { RETURN_HR_IF_NULL(E_POINTER, &dummy); r = 1; return S_OK; }, S_OK, 1},
        ReturnCase{"NullAlloc",
                   [](int& r) { RETURN_IF_NULL_ALLOC(static_cast<void*>(nullptr)); r = 1; return S_OK; },
                   E_OUTOFMEMORY, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::atl::test
