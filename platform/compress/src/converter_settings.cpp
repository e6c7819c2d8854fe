/*
 * Keeps each named setting as the VARIANT the host gave and passes its bool, integer or double
 * reading to the conversion engine. A write resolves the name, unwraps references, derives the
 * engine value and stores the VARIANT last, so a refusal leaves the old one. A read returns the
 * stored copy without asking the engine.
 */
#include "converter_settings.h"

#include <limits>
#include <string>

#include "atl/bstr.h"
#include "compress_errors.h"

namespace zem::compress {

using convert::Parameter;
using convert::ParameterValue;

namespace {

// The settings that change what a conversion produces; the others describe a
// listening room and are kept only.
bool ActsOnConversion(Parameter parameter) noexcept {
    // Set refuses a value with no number or switch reading for the settings listed here. A
    // parameter that is not listed falls to false and is stored even without such a reading.
    switch (parameter) {
    case Parameter::ChannelsConfigDelayTime:
    case Parameter::ChannelsConfigDelayEnabled:
    case Parameter::ChannelsConfigDbGain:
    case Parameter::ChannelsConfigDbGainEnabled:
    case Parameter::ChannelsConfigAsIsEnabled:
    case Parameter::HighQualityResampling:
        return true;
    default:
        return false;
    }
}

// Prefers a 32-bit integer and falls back to double. 3.0 gives the integer 3; 2.25 becomes 2 as
// VT_I4, differs from 2.25 and goes out as a double, as does 3000000000, which does not fit VT_I4.
std::optional<ParameterValue> IntegerOrDouble(const VARIANT& value) {
    VARIANT converted;
    VariantInit(&converted);
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4))) {
        // VT_I4 rounds: only take it when nothing was rounded away.
        VARIANT asDouble;
        VariantInit(&asDouble);
        if (SUCCEEDED(VariantChangeType(&asDouble, &value, 0, VT_R8)) && asDouble.dblVal == converted.lVal)
            return static_cast<int32_t>(converted.lVal);
    }
    VariantInit(&converted);
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8))) return converted.dblVal;
    return std::nullopt;
}

}  // namespace

// By-reference and array types match no case and give nullopt, which is why Set unwraps references
// first.
std::optional<ParameterValue> EngineValueOf(const VARIANT& value) {
    switch (value.vt) {
    case VT_BOOL:
        return value.boolVal != VARIANT_FALSE;
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL:
        return IntegerOrDouble(value);
    case VT_BSTR: {
        // Numbers are tried first, so the text "1" becomes the integer 1 and not a bool, while
        // "True" gets as far as the flag conversion.
        if (auto number = IntegerOrDouble(value)) return number;
        VARIANT flag;
        VariantInit(&flag);
        if (SUCCEEDED(VariantChangeType(&flag, &value, 0, VT_BOOL))) return flag.boolVal != VARIANT_FALSE;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<Parameter> ConverterSettings::Find(BSTR name) {
    if (!name) return std::nullopt;
    return convert::findParameter(atl::Bstr::ToUtf8({name, SysStringLen(name)}));
}

HRESULT ConverterSettings::Set(convert::Converter& engine, BSTR name, const VARIANT& value) {
    const auto parameter = Find(name);
    if (!parameter) return ReportFailure(E_INVALIDARG, "Unknown converter setting.");
    // A value passed by reference is stored as the value it points to.
    atl::Variant stored;
    if (HRESULT hr = VariantCopyInd(stored.get(), &value); FAILED(hr))
        return ReportFailure(hr, "The setting's value cannot be copied.");
    const auto engineValue = EngineValueOf(*stored);
    if (engineValue) {
        const convert::ConvertError error = engine.setParameter(convert::parameterName(*parameter), *engineValue);
        if (error != convert::ConvertError::None) return ReportConvertError(error);
    } else if (ActsOnConversion(*parameter)) {
        return ReportFailure(DISP_E_TYPEMISMATCH, "This converter setting takes a number or True/False.");
    }
    values_[static_cast<size_t>(*parameter)] = std::move(stored);
    return S_OK;
}

HRESULT ConverterSettings::Get(BSTR name, VARIANT* value) const {
    if (!value) return E_POINTER;
    // Done before the lookup so that an unknown name still hands back VT_EMPTY. VariantInit frees
    // nothing the caller's VARIANT held.
    VariantInit(value);
    const auto parameter = Find(name);
    if (!parameter) return ReportFailure(E_INVALIDARG, "Unknown converter setting.");
    return values_[static_cast<size_t>(*parameter)].CopyTo(value);
}

}  // namespace zem::compress
