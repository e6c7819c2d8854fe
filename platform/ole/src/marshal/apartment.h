// Apartments and the objects they export.
//
// A single-threaded apartment belongs to one thread and is served through a message-only
// window on that thread's queue: a call from another apartment is posted there and carried
// out when the thread dispatches. The multi-threaded apartment is one for the process; its
// objects are used directly from any thread.
//
// An object marshalled out of its apartment gets a stub there (one per object identity),
// named by a process-wide number. Marshal records, tokens in call frames and proxies hold
// references on the stub; when the last goes, the stub releases the object on its own
// thread. When the apartment ends, every stub goes with it and every pending call is
// answered RPC_E_DISCONNECTED.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ole/owners.h"
#include "ole/api.h"

namespace zem::ole::marshal {

struct Stub;

struct Apartment {
    uint64_t id = 0;
    bool multi = false;
    DWORD threadId = 0;   // single-threaded only
    HWND window = nullptr;  // single-threaded only
    // Under MarshalLock():
    bool alive = true;
    std::unordered_map<IUnknown*, Stub*> byIdentity;
};

struct Stub {
    uint64_t id = 0;
    Apartment* apartment = nullptr;
    zem::ole::ComPtr<IUnknown> identity;
    // Under MarshalLock():
    uint64_t refs = 0;
    // Released before the identity.
    std::vector<std::pair<IID, zem::ole::ComPtr<IUnknown>>> faces;
};

// Guards apartments' liveness, the stub tables and proxy managers. Taken before, never
// while holding, the wait lock.
std::mutex& MarshalLock();

// The calling thread's apartment, or null when it has entered none.
std::shared_ptr<Apartment> CurrentApartment();
// Called by CoInitializeEx / CoUninitialize on the first entry and the last exit.
void EnterApartment(bool multi);
void LeaveApartment();

// What a marshalled interface is: 40 bytes in a stream.
struct Record {
    uint32_t magic = 0;
    uint32_t flags = 0;
    IID iid{};
    uint64_t stub = 0;
    uint64_t apartment = 0;
};
constexpr uint32_t kRecordMagic = 0x314D495Au;  // "ZIM1"

// Makes a record for `object` (of the calling thread's apartment, or a proxy) as `iid`,
// holding one reference on its stub.
HRESULT MarshalToRecord(REFIID iid, IUnknown* object, DWORD flags, Record& record);
// Gives the interface the record names, in the calling thread's apartment: the object
// itself where it lives here or in the multi-threaded apartment, a proxy elsewhere.
// A normal record's reference is used up (also on failure).
HRESULT UnmarshalRecord(const Record& record, REFIID iid, void** ppv);
// Drops the reference a record holds.
void ReleaseRecord(const Record& record);

// Under MarshalLock(): a new stub number, and the table entry of a new stub.
uint64_t NewStubId();
void RegisterStub(Stub* stub);
// Under MarshalLock(): a stub by number, or null once it or its apartment has gone.
Stub* FindStub(uint64_t id);
// Under MarshalLock(): adds or drops references; the last release sends the stub home.
void AddStubRefs(Stub* stub, uint64_t count);
// Under MarshalLock(): drops references. When the last goes the stub is sent home, or, when
// home is here, given back to be freed with FreeStub once the lock is let go.
Stub* ReleaseStubRefs(uint64_t id, uint64_t count);
// Without the lock: the same, freeing at once what is to be freed here.
void ReleaseStubRefsNow(uint64_t id, uint64_t count);
// Releases the object a stub holds (on the stub's thread) and the stub.
void FreeStub(Stub* stub);

// A call or request carried to a stub's apartment.
struct Frame {
    enum class Kind { Call, QueryInterface, SupportsErrorInfo, Drop } kind = Kind::Call;
    uint64_t stub = 0;
    IID iid{};
    const struct MethodPlan* method = nullptr;
    std::vector<VARIANT> wire;
    VARIANT result{};
    HRESULT hr = S_OK;
    // The callee's error object, carried as its fields.
    bool hasError = false;
    GUID errorGuid{};
    std::u16string errorSource, errorDescription, errorHelpFile;
    DWORD errorHelpContext = 0;
    std::vector<VARTYPE> variantRefs;  // per parameter: the type a VT_BYREF VARIANT referred to
    HANDLE done = nullptr;  // null for a Drop, which nobody waits for
    Stub* dropped = nullptr;
};

// On the callee's thread: takes the thread's error object into the frame.
void TakeErrorInfo(Frame& frame);

// Posts a frame to the stub's apartment and waits for it, dispatching the calling thread's
// own queue meanwhile when it is single-threaded. RPC_E_DISCONNECTED when the apartment has ended.
HRESULT Send(uint64_t ownerApartment, Frame& frame);

}  // namespace zem::ole::marshal
