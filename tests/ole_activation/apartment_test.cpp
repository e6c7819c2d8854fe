/*
 * Checks how apartment initialisation is counted per thread and how activation calls answer on a
 * thread that is not initialised. The parameterised test replays a list of CoInitializeEx calls,
 * undoes the successful ones and then shows that the thread is free to enter either kind of
 * apartment. The apartment belongs to the thread, so the bodies run on short-lived threads that
 * are joined at once, and the thread running gtest is never initialised here.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ole/ole.h"

namespace {

struct InitStep {
    DWORD mode;
    HRESULT expected;
};

struct ApartmentCase {
    // Becomes the suffix of the gtest name, so it may hold just letters, digits and underscores.
    const char* name;
    std::vector<InitStep> steps;
};

class ApartmentTest : public ::testing::TestWithParam<ApartmentCase> {};

// Each case runs on a fresh thread, so that no state is left from another case.
TEST_P(ApartmentTest, InitialisationSequence) {
    std::thread([] {
        unsigned balanced = 0;
        for (const auto& step : GetParam().steps) {
            HRESULT hr = CoInitializeEx(nullptr, step.mode);
            EXPECT_EQ(hr, step.expected);
            // S_FALSE also counts as success and needs its own CoUninitialize, while
            // RPC_E_CHANGED_MODE adds nothing. In RefusedCallDoesNotCount the results S_OK,
            // RPC_E_CHANGED_MODE, S_FALSE leave balanced at 2.
            if (SUCCEEDED(hr)) ++balanced;
        }
        while (balanced--) CoUninitialize();
        // Fully left: the thread may now choose the other kind.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    }).join();
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ApartmentTest,
    ::testing::Values(
        ApartmentCase{"SingleThreadedTwice", {{COINIT_APARTMENTTHREADED, S_OK}, {COINIT_APARTMENTTHREADED, S_FALSE}}},
        ApartmentCase{"MultiThreadedTwice", {{COINIT_MULTITHREADED, S_OK}, {COINIT_MULTITHREADED, S_FALSE}}},
        ApartmentCase{"SingleThenMulti", {{COINIT_APARTMENTTHREADED, S_OK}, {COINIT_MULTITHREADED, RPC_E_CHANGED_MODE}}},
        ApartmentCase{"MultiThenSingle", {{COINIT_MULTITHREADED, S_OK}, {COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE}}},
        ApartmentCase{"RefusedCallDoesNotCount",
                      {{COINIT_APARTMENTTHREADED, S_OK},
                       {COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
                       {COINIT_APARTMENTTHREADED, S_FALSE}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Apartment, CoInitializeEntersSingleThreadedApartment) {
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // The refusal proves which kind CoInitialize chose; as a failed call it needs no
        // CoUninitialize, so one is enough below.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
    }).join();
}

TEST(Apartment, ActivationNeedsInitialisedThread) {
    std::thread([] {
        // Starts non-null so that the check below proves the failing call cleared it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        // Left again after initialising: not initialised any more.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
        EXPECT_EQ(CoGetClassObject(GUID_NULL, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
                  CO_E_NOTINITIALIZED);
    }).join();
}

}  // namespace
