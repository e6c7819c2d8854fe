// Helpers shared by the VARIANT functions and the coercion code.
#pragma once

#include "ole/api.h"

namespace zem::ole::detail {

// True for the type tags a VARIANT may carry (base types, arrays of them, references to them).
bool isValidVariantType(VARTYPE vt);

// A non-owning VARIANT holding the value a VT_BYREF variant refers to (the variant itself
// when it is not a reference). Nothing in `view` may be freed.
HRESULT borrowReferenced(const VARIANT& source, VARIANT* view);

// Deep copy of `source` into `out`, whose old contents are ignored. On failure `out` is VT_EMPTY.
HRESULT copyVariantInto(VARIANT* out, const VARIANT& source);

}  // namespace zem::ole::detail
