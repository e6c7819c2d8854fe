// Values as they cross between apartments. A frame carries each parameter as a VARIANT that
// it owns (a deep copy); every interface pointer in it, also inside VARIANTs and arrays, is
// replaced by a token that holds a marshal record, and is unmarshalled again on the other side.
#pragma once

#include <vector>

#include "marshal/apartment.h"
#include "marshal/plan.h"

namespace zem::ole::marshal {

// Replaces the interface pointers in `value` (owned) by tokens, releasing the pointers.
// `iid` is the interface a VT_UNKNOWN at the top means; VARIANT and array contents go as
// IUnknown or IDispatch. On failure the value is cleared.
HRESULT ExportValue(VARIANT& value, const IID& iid);
// Replaces tokens by interfaces of the calling thread's apartment. On failure the value is cleared.
HRESULT ImportValue(VARIANT& value, const IID& iid);
void ClearWire(std::vector<VARIANT>& wire);

// The callee's half of a call through a proxy, on the object's thread.
void CallOnStub(IUnknown* face, Frame& frame);
// The caller's half: packs the arguments, sends the frame, unpacks the answer.
HRESULT CallThroughProxy(uint64_t stub, uint64_t ownerApartment, REFIID iid, const MethodPlan& method,
                         void** args, void* result);

}  // namespace zem::ole::marshal
