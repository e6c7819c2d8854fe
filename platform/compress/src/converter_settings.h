// The thirteen named settings as a host passes them: kept as the VARIANTs it
// gave, so that reading one back returns what was written, and handed to the
// engine in the engine's terms.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "atl/variant.h"
#include "convert/converter.h"

namespace zem::compress {

// The engine's value for `value`: a bool, a long (integers that fit) or a
// double (other numbers, and texts that read as numbers or as True/False).
// Empty for values that are neither, such as a text that names something.
std::optional<convert::ParameterValue> EngineValueOf(const VARIANT& value);

class ConverterSettings {
public:
    // Stores `value` under `name` and passes it on to `engine`. A setting the
    // engine acts on must come as a number or a switch; one it only keeps may
    // be any VARIANT. Returns the HRESULT (with the error object set) of a refusal,
    // which leaves the previous value in place.
    HRESULT Set(convert::Converter& engine, BSTR name, const VARIANT& value);

    // A copy of the value stored under `name` (VT_EMPTY when never set).
    HRESULT Get(BSTR name, VARIANT* value) const;

private:
    static std::optional<convert::Parameter> Find(BSTR name);

    std::array<atl::Variant, convert::kParameterCount> values_;
};

}  // namespace zem::compress
