// Connection points: finding the point, the cookie rules, enumeration, and
// raising an event to every sink.
#include <functional>

#include "support.h"
#include "tester.h"

namespace zem::typelib_test {
namespace {

// A sink that counts the events it gets; it may refuse the event interface
// or act when called.
class Sink final : public IDispatch {
public:
    // With false the sink refuses DIID__ITesterEvents but still answers for IUnknown and
    // IDispatch, which is how a test makes Advise fail.
    explicit Sink(bool answersEvents = true) : answersEvents_(answersEvents) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            (answersEvents_ && IsEqualIID(riid, DIID__ITesterEvents))) {
            AddRef();
            *ppv = this;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Checks that the event arrives as member 1, a method without arguments. The call is counted
    // before onCall runs, and answer is returned last, so a sink can change its connections and
    // still report a chosen result.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        EXPECT_EQ(id, 1);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_EQ(params->cArgs, 0u);
        ++calls;
        if (onCall) onCall();
        return answer;
    }

    // Starts at 0 and counts only what others hold. Release never deletes, so a test can read the
    // count after the connection point has let go.
    ULONG refs = 0;
    int calls = 0;
    HRESULT answer = S_OK;
    std::function<void()> onCall;

private:
    bool answersEvents_;
};

// Holds one tester with its container and event point. It derives from the plain Test, so no
// library is registered for these tests.
class Points : public ::testing::Test {
protected:
    void SetUp() override {
        atl::ComObject<CTester>* object = nullptr;
        ASSERT_EQ(atl::ComObject<CTester>::CreateInstance(&object), S_OK);
        // The new object starts without a reference. AddRef takes the first one and Attach hands
        // it to tester_ without adding another.
        object->AddRef();
        tester_.Attach(object);
        ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container_.put_void()), S_OK);
        ASSERT_EQ(container_->FindConnectionPoint(DIID__ITesterEvents, point_.put()), S_OK);
    }
    CTester* Tester() { return static_cast<atl::ComObject<CTester>*>(tester_.get()); }

    ComPtr<atl::ComObject<CTester>> tester_;
    ComPtr<IConnectionPointContainer> container_;
    ComPtr<IConnectionPoint> point_;
};

TEST_F(Points, TheContainerHoldsOnePointForTheEventInterface) {
    ComPtr<IConnectionPoint> other;
    EXPECT_EQ(container_->FindConnectionPoint(IID_ITester, other.put()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other.get(), nullptr);
    IID iid{};
    EXPECT_EQ(point_->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__ITesterEvents);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point_->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), container_.get());
    // COM identity is decided by comparing the IUnknown pointers, not the interface pointers.
    ComPtr<IUnknown> pointIdentity, ownerIdentity;
    ASSERT_EQ(point_->QueryInterface(IID_IUnknown, pointIdentity.put_void()), S_OK);
    ASSERT_EQ(container_->QueryInterface(IID_IUnknown, ownerIdentity.put_void()), S_OK);
    EXPECT_NE(pointIdentity.get(), ownerIdentity.get()) << "a connection point is an object of its own";
    EXPECT_EQ(point_->QueryInterface(IID_ITester, other.put_void()), E_NOINTERFACE);

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container_->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    // Two are asked for and one exists, so Next answers S_FALSE and reports 1.
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], point_.get());
    // Next hands its caller a reference to each item it returns.
    listed[0]->Release();
}

TEST_F(Points, CookiesAreSlotPositionsAndEmptySlotsAreReused) {
    Sink a, b, c, d, refuses(false);
    // Starts at 99 so that the 0 expected below proves that a refused Advise writes the cookie.
    DWORD cookie = 99;
    EXPECT_EQ(point_->Advise(&refuses, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(refuses.refs, 0u);

    // One call on the point with its expected outcome. The steps share the point's state and must
    // run in this order. Unadvise steps leave k alone, hence their cookie of 0.
    struct Step {
        const char* what;
        std::function<HRESULT(DWORD&)> run;
        HRESULT hr;
        DWORD cookie;  // expected cookie from an Advise
    };
    // Cookies count slots from 1, so 0 is not valid. After a, b and c hold 1 to 3, emptying 2 lets
    // d take 2 again; with no slot free, the next Advise appends 4.
    const Step steps[] = {
        {"first", [&](DWORD& k) { return point_->Advise(&a, &k); }, S_OK, 1},
        {"second", [&](DWORD& k) { return point_->Advise(&b, &k); }, S_OK, 2},
        {"third", [&](DWORD& k) { return point_->Advise(&c, &k); }, S_OK, 3},
        {"empty the middle", [&](DWORD&) { return point_->Unadvise(2); }, S_OK, 0},
        {"the emptied cookie again", [&](DWORD&) { return point_->Unadvise(2); }, CONNECT_E_NOCONNECTION, 0},
        {"cookie 0", [&](DWORD&) { return point_->Unadvise(0); }, CONNECT_E_NOCONNECTION, 0},
        {"past the list", [&](DWORD&) { return point_->Unadvise(4); }, CONNECT_E_NOCONNECTION, 0},
        {"reuses the middle", [&](DWORD& k) { return point_->Advise(&d, &k); }, S_OK, 2},
        {"then grows", [&](DWORD& k) { return point_->Advise(&b, &k); }, S_OK, 4},
    };
    for (const Step& step : steps) {
        DWORD k = 0;
        EXPECT_EQ(step.run(k), step.hr) << step.what;
        EXPECT_EQ(k, step.cookie) << step.what;
    }
    EXPECT_EQ(a.refs, 1u);
    // b was connected twice and disconnected once, which leaves one reference.
    EXPECT_EQ(b.refs, 1u);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point_->EnumConnections(connections.put()), S_OK);
    CONNECTDATA listed[5] = {};
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(5, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 4u);
    // Connections are listed in slot order, not in the order they were made: d came after c but
    // sits in slot 2.
    const std::pair<IUnknown*, DWORD> expected[] = {{&a, 1}, {&d, 2}, {&c, 3}, {&b, 4}};
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(listed[i].pUnk, expected[i].first);
        EXPECT_EQ(listed[i].dwCookie, expected[i].second);
        listed[i].pUnk->Release();
    }
    // The enumerator goes first, so that references it may hold do not count in the sum below.
    connections = nullptr;
    for (DWORD k : {1u, 2u, 3u, 4u}) EXPECT_EQ(point_->Unadvise(k), S_OK);
    EXPECT_EQ(a.refs + b.refs + c.refs + d.refs, 0u);
}

TEST_F(Points, AnEventReachesEverySinkWhateverTheyDo) {
    Sink first, failing, leaving, late, last;
    // This sink's error must neither stop the round nor become FirePing's result, because a later
    // sink answers S_OK.
    failing.answer = E_FAIL;
    DWORD cookies[4] = {};
    ASSERT_EQ(point_->Advise(&first, &cookies[0]), S_OK);
    ASSERT_EQ(point_->Advise(&failing, &cookies[1]), S_OK);
    ASSERT_EQ(point_->Advise(&leaving, &cookies[2]), S_OK);
    ASSERT_EQ(point_->Advise(&last, &cookies[3]), S_OK);
    DWORD lateCookie = 0;
    // Changes the list in the middle of an event: leaving gives up slot 3 and late moves into it
    // at once. The sink in slot 4 must still be reached.
    leaving.onCall = [&] {
        EXPECT_EQ(point_->Unadvise(cookies[2]), S_OK);
        EXPECT_EQ(point_->Advise(&late, &lateCookie), S_OK);  // takes the slot just emptied
    };
    EXPECT_EQ(Tester()->FirePing(), S_OK) << "the last sink's answer";
    // late now sits in the slot being served, yet its count must stay 0 until the next event.
    EXPECT_EQ(lateCookie, cookies[2]);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(failing.calls, 1);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(late.calls, 0) << "a sink connected during the event waits for the next one";
    EXPECT_EQ(last.calls, 1) << "a failing sink does not stop the others";

    // With the callback cleared, a mistaken second call to leaving would show only in its count.
    leaving.onCall = nullptr;
    EXPECT_EQ(Tester()->FirePing(), S_OK);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(late.calls, 1);
    // The sinks live on this function's stack while the fixture's point outlives it, so they are
    // disconnected before they go. Cookie 3 now belongs to late.
    for (DWORD k : {1u, 2u, 3u, 4u}) point_->Unadvise(k);
}

TEST_F(Points, SinksAreReleasedWithTheirOwner) {
    Sink kept;
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(&kept, &cookie), S_OK);
    EXPECT_EQ(kept.refs, 1u);
    // No Unadvise is called here. Dropping the fixture's three references ends the tester, and
    // that alone must release the sink.
    point_ = nullptr;
    container_ = nullptr;
    tester_ = nullptr;
    EXPECT_EQ(kept.refs, 0u);
}

}  // namespace
}  // namespace zem::typelib_test
