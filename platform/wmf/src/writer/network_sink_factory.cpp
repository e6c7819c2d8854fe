#include "module/factories.h"

namespace zem::wmf {

// The network sink is not part of the module yet.
HRESULT CreateWriterNetworkSink(IWMWriterNetworkSink** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

}  // namespace zem::wmf
