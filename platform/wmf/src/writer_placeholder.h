// The writer as it stands until encoding joins the module: every method fails
// with E_NOTIMPL, so that a caller sees at once that nothing can be written.
#pragma once

#include "runtime/wmsdk.h"

namespace zem::wmf {

HRESULT CreateWriter(IWMWriter** out);

}  // namespace zem::wmf
