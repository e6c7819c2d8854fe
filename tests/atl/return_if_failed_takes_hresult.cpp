// Compiled, not run: RETURN_IF_FAILED builds with an HRESULT and is refused
// with a bool (ZEM_PASS_BOOL), which it would otherwise read the wrong way round.
#include "atl/hresult_propagation.h"

namespace {
bool Succeeded() { return true; }
HRESULT Done() { return S_OK; }
}  // namespace

HRESULT Propagate() {
#ifdef ZEM_PASS_BOOL
    RETURN_IF_FAILED(Succeeded());
#else
    (void)Succeeded;
    RETURN_IF_FAILED(Done());
#endif
    return S_OK;
}
