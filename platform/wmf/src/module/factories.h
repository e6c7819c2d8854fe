// What each factory function of the module makes; each lives beside its object.
#pragma once

#include "wmf/wmsdk.h"

namespace zem::wmf {

HRESULT CreateWriterNetworkSink(IWMWriterNetworkSink** out);

}  // namespace zem::wmf
