// How the engine's refusals reach a caller: an HRESULT and, for the converter
// interface, an error object with the reason in words.
#pragma once

#include <string_view>

#include "convert/convert_error.h"
#include "ole/ole.h"

namespace zem::compress {

HRESULT HResultOf(convert::ConvertError error) noexcept;

// Sets this thread's error object (source: the class's ProgID, interface: the
// converter interface) and returns `hr`. A failure to build the object is
// ignored: the HRESULT still tells the caller what went wrong.
HRESULT ReportFailure(HRESULT hr, std::string_view description) noexcept;

// ReportFailure with the engine's own words for `error`.
HRESULT ReportConvertError(convert::ConvertError error) noexcept;

}  // namespace zem::compress
