/*
 * Counts COM initialisations for each thread and remembers which apartment kind the thread
 * entered. The first CoInitializeEx fixes the kind and enters the marshalling apartment; later
 * calls with the same kind only raise the count, and the CoUninitialize that brings it back to
 * zero leaves the apartment. The state is thread-local, so it needs no lock and each thread must
 * initialise for itself.
 */
#include "activation/apartment.h"

#include "marshal/apartment.h"
#include "message/queue.h"
#include "ole/api.h"
#include "catch_all.h"

namespace zem::ole::activation {
namespace {

struct ThreadState {
    unsigned count = 0;
    Apartment kind = Apartment::None;
};
thread_local ThreadState t_state;

}  // namespace

Apartment CurrentApartment() { return t_state.kind; }

}  // namespace zem::ole::activation

using zem::ole::activation::Apartment;
using zem::ole::activation::t_state;

ZEM_OLE_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) try {
    if (reserved) return E_INVALIDARG;
    Apartment kind = (coInit & COINIT_APARTMENTTHREADED) ? Apartment::SingleThreaded : Apartment::MultiThreaded;
    if (t_state.count == 0) {
        // A single-threaded apartment is served through its thread's message queue.
        if (kind == Apartment::SingleThreaded) zem::ole::message::CurrentQueue();
        // The state changes only after the queue call above has returned: if that throws, the
        // handler returns a failure and the count is still 0.
        t_state.kind = kind;
        t_state.count = 1;
        zem::ole::marshal::EnterApartment(kind == Apartment::MultiThreaded);
        return S_OK;
    }
    // A thread stays in the apartment it first entered; each successful call still needs its CoUninitialize.
    if (t_state.kind != kind) return RPC_E_CHANGED_MODE;
    ++t_state.count;
    return S_FALSE;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT CoInitialize(LPVOID reserved) try {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API void CoUninitialize() try {
    if (t_state.count == 0) return;
    // After CoInitializeEx returned S_OK and then S_FALSE the count is 2, so the first call here
    // only lowers it to 1 and the second one leaves. A later CoInitializeEx may then choose the
    // other kind.
    if (--t_state.count == 0) {
        t_state.kind = Apartment::None;
        zem::ole::marshal::LeaveApartment();
    }
} ZEM_OLE_CATCH_VOID()
