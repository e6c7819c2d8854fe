#include "marshal/apartment.h"

#include <atomic>
#include <memory>
#include <utility>

#include "marshal/wire.h"
#include "message/queue.h"
#include "thread/kernel.h"

namespace zem::ole::marshal {
namespace {

constexpr UINT kFrameMessage = WM_USER + 0x3C00;
constexpr const OLECHAR* kWindowClass = u"ZemOleApartmentWindow";

std::atomic<uint64_t> g_nextId{1};

std::unordered_map<uint64_t, Stub*>& Stubs() {
    static auto* stubs = new std::unordered_map<uint64_t, Stub*>;
    return *stubs;
}
std::unordered_map<uint64_t, std::weak_ptr<Apartment>>& Apartments() {
    static auto* apartments = new std::unordered_map<uint64_t, std::weak_ptr<Apartment>>;
    return *apartments;
}

// The multi-threaded apartment, while any thread is in it.
struct MultiState {
    std::shared_ptr<Apartment> apartment;
    unsigned threads = 0;
};
MultiState& Multi() {
    static auto* multi = new MultiState;
    return *multi;
}

}  // namespace

void FreeStub(Stub* stub) {
    // Its owners give back the references to the object (its faces first, then its identity).
    delete stub;
}

namespace {

// Under MarshalLock(): takes a stub out of the tables.
void Unlink(Stub* stub) {
    Stubs().erase(stub->id);
    stub->apartment->byIdentity.erase(stub->identity.get());
}

void Execute(Frame& frame);

LRESULT ApartmentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kFrameMessage) return DefWindowProcW(window, message, wParam, lParam);
    auto* frame = reinterpret_cast<Frame*>(lParam);
    if (frame->kind == Frame::Kind::Drop) {
        const std::unique_ptr<Frame> posted(frame);  // a drop is the window's once posted
        FreeStub(posted->dropped);
        return 0;
    }
    Execute(*frame);
    SetEvent(frame->done);  // the caller owns the frame again from here
    return 0;
}

HWND MakeWindow() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ApartmentWindowProc;
        wc.lpszClassName = kWindowClass;
        RegisterClassExW(&wc);
    });
    return CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Ends an apartment: no new calls get in, the pending ones are answered, the stubs let go.
void Teardown(const std::shared_ptr<Apartment>& apartment) {
    std::vector<Stub*> stubs;
    {
        std::lock_guard lock(MarshalLock());
        apartment->alive = false;
        for (auto& entry : apartment->byIdentity) stubs.push_back(entry.second);
        for (Stub* stub : stubs) Stubs().erase(stub->id);
        apartment->byIdentity.clear();
        Apartments().erase(apartment->id);
    }
    if (apartment->window) {
        std::deque<MSG> pending;
        if (auto queue = message::ExistingQueue()) {
            std::lock_guard lock(thread::WaitLock());
            pending = queue->Extract(
                [&](const MSG& m) { return m.hwnd == apartment->window && m.message == kFrameMessage; });
        }
        for (const MSG& m : pending) {
            auto* frame = reinterpret_cast<Frame*>(m.lParam);
            if (frame->kind == Frame::Kind::Drop) {
                const std::unique_ptr<Frame> posted(frame);
                FreeStub(posted->dropped);
                continue;
            }
            ClearWire(frame->wire);
            frame->hr = RPC_E_DISCONNECTED;
            SetEvent(frame->done);
        }
        DestroyWindow(apartment->window);
    }
    for (Stub* stub : stubs) FreeStub(stub);
}

// Holds the thread's single-threaded apartment; a thread that ends inside it ends it.
struct ApartmentHolder {
    std::shared_ptr<Apartment> apartment;
    ~ApartmentHolder() {
        if (apartment && !apartment->multi) Teardown(std::exchange(apartment, nullptr));
    }
};
thread_local ApartmentHolder t_apartment;

// On the stub's thread: the face of the object for an interface, queried once and kept.
HRESULT FaceOf(Stub* stub, REFIID iid, IUnknown** face) {
    {
        std::lock_guard lock(MarshalLock());
        for (auto& entry : stub->faces)
            if (IsEqualIID(entry.first, iid)) {
                *face = entry.second.get();
                return S_OK;
            }
    }
    zem::ole::ComPtr<IUnknown> asked;
    const HRESULT hr = stub->identity->QueryInterface(iid, asked.put_void());
    if (FAILED(hr) || !asked) return FAILED(hr) ? hr : E_NOINTERFACE;
    std::lock_guard lock(MarshalLock());
    *face = asked.get();
    stub->faces.emplace_back(iid, std::move(asked));
    return S_OK;
}

void Execute(Frame& frame) {
    Stub* stub;
    {
        std::lock_guard lock(MarshalLock());
        stub = FindStub(frame.stub);
    }
    if (!stub) {
        ClearWire(frame.wire);
        frame.hr = RPC_E_DISCONNECTED;
        return;
    }
    IUnknown* face = nullptr;
    frame.hr = FaceOf(stub, frame.iid, &face);
    if (FAILED(frame.hr)) {
        ClearWire(frame.wire);
        return;
    }
    switch (frame.kind) {
        case Frame::Kind::QueryInterface: return;
        case Frame::Kind::SupportsErrorInfo: {
            zem::ole::ComPtr<ISupportErrorInfo> support;
            frame.hr = face->QueryInterface(IID_ISupportErrorInfo, support.put_void());
            if (SUCCEEDED(frame.hr)) frame.hr = support->InterfaceSupportsErrorInfo(frame.iid);
            return;
        }
        case Frame::Kind::Call: CallOnStub(face, frame); return;
        case Frame::Kind::Drop: return;
    }
}

}  // namespace

void TakeErrorInfo(Frame& frame) {
    zem::ole::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return;
    frame.hasError = true;
    info->GetGUID(&frame.errorGuid);
    zem::ole::BstrOwner text;
    if (SUCCEEDED(info->GetSource(text.put())) && text.get()) frame.errorSource.assign(text.get(), text.Length());
    if (SUCCEEDED(info->GetDescription(text.put())) && text.get())
        frame.errorDescription.assign(text.get(), text.Length());
    if (SUCCEEDED(info->GetHelpFile(text.put())) && text.get()) frame.errorHelpFile.assign(text.get(), text.Length());
    info->GetHelpContext(&frame.errorHelpContext);
}

std::mutex& MarshalLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<Apartment> CurrentApartment() {
    return t_apartment.apartment;
}

void EnterApartment(bool multi) {
    if (multi) {
        std::lock_guard lock(MarshalLock());
        MultiState& state = Multi();
        if (state.threads++ == 0) {
            state.apartment = std::make_shared<Apartment>();
            state.apartment->id = g_nextId++;
            state.apartment->multi = true;
            Apartments()[state.apartment->id] = state.apartment;
        }
        t_apartment.apartment = state.apartment;
        return;
    }
    auto apartment = std::make_shared<Apartment>();
    apartment->id = g_nextId++;
    apartment->threadId = GetCurrentThreadId();
    apartment->window = MakeWindow();
    {
        std::lock_guard lock(MarshalLock());
        Apartments()[apartment->id] = apartment;
    }
    t_apartment.apartment = std::move(apartment);
}

void LeaveApartment() {
    std::shared_ptr<Apartment> apartment = std::exchange(t_apartment.apartment, nullptr);
    if (!apartment) return;
    if (!apartment->multi) {
        Teardown(apartment);
        return;
    }
    std::shared_ptr<Apartment> ended;
    {
        std::lock_guard lock(MarshalLock());
        if (--Multi().threads == 0) ended = std::exchange(Multi().apartment, nullptr);
    }
    if (ended) Teardown(ended);
}

uint64_t NewStubId() { return g_nextId++; }
void RegisterStub(Stub* stub) { Stubs()[stub->id] = stub; }

Stub* FindStub(uint64_t id) {
    auto found = Stubs().find(id);
    return found == Stubs().end() ? nullptr : found->second;
}

void AddStubRefs(Stub* stub, uint64_t count) { stub->refs += count; }

Stub* ReleaseStubRefs(uint64_t id, uint64_t count) {
    Stub* stub = FindStub(id);
    if (!stub) return nullptr;
    stub->refs -= std::min(stub->refs, count);
    if (stub->refs) return nullptr;
    Apartment* home = stub->apartment;
    const bool freedHere = home->multi || home->threadId == GetCurrentThreadId();
    // The message that carries the stub home is made before the stub leaves the tables, so that
    // a failed allocation leaves it where it was.
    std::unique_ptr<Frame> frame;
    if (!freedHere) {
        frame = std::make_unique<Frame>();
        frame->kind = Frame::Kind::Drop;
        frame->dropped = stub;
    }
    Unlink(stub);
    if (freedHere) return stub;
    // A drop the window takes is its own. Without the window (its thread has gone without leaving
    // the apartment) nobody can release the stub any more.
    if (PostMessageW(home->window, kFrameMessage, 0, reinterpret_cast<LPARAM>(frame.get()))) frame.release();
    return nullptr;
}

void ReleaseStubRefsNow(uint64_t id, uint64_t count) {
    Stub* stub;
    {
        std::lock_guard lock(MarshalLock());
        stub = ReleaseStubRefs(id, count);
    }
    if (stub) FreeStub(stub);
}

HRESULT Send(uint64_t ownerApartment, Frame& frame) {
    // The event the callee sets when the frame is answered; closed on every way out.
    const zem::ole::HandleOwner event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return E_OUTOFMEMORY;
    HANDLE done = event.get();
    frame.done = done;
    {
        std::lock_guard lock(MarshalLock());
        auto found = Apartments().find(ownerApartment);
        std::shared_ptr<Apartment> owner = found == Apartments().end() ? nullptr : found->second.lock();
        if (!owner || !owner->alive || owner->multi ||
            !PostMessageW(owner->window, kFrameMessage, 0, reinterpret_cast<LPARAM>(&frame))) {
            frame.done = nullptr;
            ClearWire(frame.wire);
            return RPC_E_DISCONNECTED;
        }
    }
    std::shared_ptr<Apartment> self = CurrentApartment();
    if (self && !self->multi) {
        // Waits dispatching: calls into this apartment made meanwhile (callbacks) are served.
        bool quit = false;
        int quitCode = 0;
        for (;;) {
            const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
            MSG msg;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quit = true;
                    quitCode = static_cast<int>(msg.wParam);
                } else {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
        }
        if (quit) PostQuitMessage(quitCode);  // left for the thread's own loop
    } else {
        WaitForSingleObject(done, INFINITE);
    }
    frame.done = nullptr;
    return S_OK;
}

}  // namespace zem::ole::marshal
