// The libffi types of automation values, shared by DispCallFunc and the proxies' vtable closures.
#pragma once

#include <ffi.h>

#include "ole/types.h"

namespace zem::ole::dispatch {

// The libffi type of a value of `vt` (VT_BYREF and VT_ARRAY values are pointers), or null
// when such a value cannot be passed.
ffi_type* FfiTypeOf(VARTYPE vt);

}  // namespace zem::ole::dispatch
