// Failures of the host's objects carry a description on the thread's error object,
// as the component's own do, so that a host can say what went wrong.
#pragma once

#include <string>

#include "ole/ole.h"

namespace zem::hostkit {

HRESULT ReportHostError(REFIID iid, HRESULT code, const std::string& description);

}  // namespace zem::hostkit
