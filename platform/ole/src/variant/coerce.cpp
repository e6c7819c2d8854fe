// VariantChangeType(Ex): the automation coercions between the fundamental types.
// Every source is first read into one `Value`; each target type then has one rule that
// takes any Value. Reals go to integers rounded half to even; text, currency and DECIMAL
// go through exact decimal arithmetic so that their rounding and range checks are exact.
#include "variant/date_text.h"
#include "variant/exact_number.h"
#include "variant/internal.h"

#include <cfloat>
#include <cmath>
#include <string>
#include "catch_all.h"
#include "ole/owners.h"

namespace {

using namespace zem::ole::detail;
using int128 = __int128;

// Groups the VARTYPEs that share conversion rules, so each target needs one case per kind and not
// one per source type.
enum class Kind { Empty, Null, Signed, Unsigned, Real, Currency, Decimal, Boolean, Text, Error, Object };

// A source in widened form. Only the member that matches kind is meaningful. The text pointer is
// borrowed from the source VARIANT, which has to outlive this value and keeps ownership of the
// string.
struct Value {
    Kind kind = Kind::Empty;
    // Kept beside kind because some rules still need the exact type: VT_R4 and VT_R8 print with
    // different precision, VT_DATE prints as a date, and VT_ERROR accepts only four-byte integers.
    VARTYPE vt = VT_EMPTY;
    int64_t i = 0;
    uint64_t u = 0;
    double r = 0;
    int64_t cy = 0;
    DECIMAL dec{};
    bool flag = false;
    BSTR text = nullptr;
    SCODE error = 0;
};

Value readValue(const VARIANT& v) {
    Value x;
    x.vt = v.vt;
    switch (v.vt) {
        case VT_EMPTY: x.kind = Kind::Empty; break;
        case VT_NULL: x.kind = Kind::Null; break;
        case VT_I1: x.kind = Kind::Signed; x.i = v.cVal; break;
        case VT_I2: x.kind = Kind::Signed; x.i = v.iVal; break;
        case VT_I4: x.kind = Kind::Signed; x.i = v.lVal; break;
        case VT_INT: x.kind = Kind::Signed; x.i = v.intVal; break;
        case VT_I8: x.kind = Kind::Signed; x.i = v.llVal; break;
        case VT_UI1: x.kind = Kind::Unsigned; x.u = v.bVal; break;
        case VT_UI2: x.kind = Kind::Unsigned; x.u = v.uiVal; break;
        case VT_UI4: x.kind = Kind::Unsigned; x.u = v.ulVal; break;
        case VT_UINT: x.kind = Kind::Unsigned; x.u = v.uintVal; break;
        case VT_UI8: x.kind = Kind::Unsigned; x.u = v.ullVal; break;
        case VT_R4: x.kind = Kind::Real; x.r = v.fltVal; break;
        case VT_R8: x.kind = Kind::Real; x.r = v.dblVal; break;
        case VT_DATE: x.kind = Kind::Real; x.r = v.date; break;
        case VT_CY: x.kind = Kind::Currency; x.cy = v.cyVal.int64; break;
        case VT_DECIMAL: x.kind = Kind::Decimal; x.dec = v.decVal; break;
        case VT_BOOL: x.kind = Kind::Boolean; x.flag = v.boolVal != VARIANT_FALSE; break;
        case VT_BSTR: x.kind = Kind::Text; x.text = v.bstrVal; break;
        case VT_ERROR: x.kind = Kind::Error; x.error = v.scode; break;
        // No pointer is copied, since convert sends objects to convertObject before any value is
        // read.
        case VT_DISPATCH: case VT_UNKNOWN: x.kind = Kind::Object; break;
        default: x.kind = Kind::Null; break;  // records: no coercion applies
    }
    return x;
}

// Takes the length from the BSTR itself, so embedded NULs stay in the view. A null BSTR is a valid
// empty string and gives an empty view.
std::u16string_view textOf(BSTR text) { return {text == nullptr ? u"" : text, SysStringLen(text)}; }

// Significant decimal digits kept when a binary real is turned into decimal or text. Dates count
// as doubles here.
int realDigits(VARTYPE vt) { return vt == VT_R4 ? 7 : 15; }

// Adding 1 before negating keeps the most negative value from overflowing: for -128 it computes
// -(-127) + 1 = 128.
uint128 magnitudeOf(int128 v) { return v < 0 ? static_cast<uint128>(-(v + 1)) + 1 : static_cast<uint128>(v); }

// The exact decimal value of a source that has one (integers, flags, currency, DECIMAL, numeric text).
HRESULT exactValue(const Value& v, ExactNumber* out) {
    switch (v.kind) {
        case Kind::Empty: *out = {}; return S_OK;
        case Kind::Signed: *out = exactFromMagnitude(magnitudeOf(v.i), v.i < 0, 0); return S_OK;
        case Kind::Unsigned: *out = exactFromMagnitude(v.u, false, 0); return S_OK;
        // True is -1 in automation, hence magnitude 1 with the negative sign set.
        case Kind::Boolean: *out = exactFromMagnitude(v.flag ? 1 : 0, v.flag, 0); return S_OK;
        // Currency is an integer count of ten-thousandths, so 25000 with exponent -4 is 2.5.
        case Kind::Currency: *out = exactFromMagnitude(magnitudeOf(v.cy), v.cy < 0, -4); return S_OK;
        case Kind::Decimal: {
            // 28 is the largest scale a DECIMAL may carry; a larger one means a malformed source,
            // not a value out of range.
            if (v.dec.scale > 28) return E_INVALIDARG;
            // The 96-bit mantissa is split into a high 32-bit and a low 64-bit part.
            const uint128 mantissa = (static_cast<uint128>(v.dec.Hi32) << 64) | v.dec.Lo64;
            *out = exactFromMagnitude(mantissa, (v.dec.sign & DECIMAL_NEG) != 0, -static_cast<int64_t>(v.dec.scale));
            return S_OK;
        }
        case Kind::Real: {
            const auto exact = exactFromDouble(v.r, realDigits(v.vt));
            if (!exact) return DISP_E_OVERFLOW;
            *out = *exact;
            return S_OK;
        }
        case Kind::Text: {
            const auto parsed = parseNumberText(textOf(v.text));
            if (!parsed) return DISP_E_TYPEMISMATCH;
            *out = *parsed;
            return S_OK;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// An integer in [low, high].
HRESULT integerValue(const Value& v, int128 low, int128 high, int128* out) {
    int128 result = 0;
    switch (v.kind) {
        case Kind::Empty: break;
        case Kind::Signed: result = v.i; break;
        case Kind::Unsigned: result = v.u; break;
        // A true flag keeps every bit set, so unsigned targets see their maximum (CByte(True) is 255).
        case Kind::Boolean: result = v.flag ? (low < 0 ? -1 : high) : 0; break;
        case Kind::Real: {
            // Both range comparisons below are false for NaN, so without this test it would reach
            // the cast, which is undefined for it.
            if (std::isnan(v.r)) return DISP_E_OVERFLOW;
            // Rounding comes before the range check, so for a byte 254.5 becomes 254 and fits,
            // while 255.5 becomes 256 and overflows.
            const double rounded = roundHalfEven(v.r);
            // high + 1 is a power of two, exact as a double even where high is not.
            if (rounded < static_cast<double>(low) || rounded >= static_cast<double>(high) + 1.0) return DISP_E_OVERFLOW;
            result = static_cast<int128>(rounded);
            break;
        }
        case Kind::Currency: case Kind::Decimal: case Kind::Text: {
            ExactNumber exact;
            const HRESULT hr = exactValue(v, &exact);
            if (FAILED(hr)) return hr;
            uint128 magnitude;
            // The limit is a magnitude and depends on the sign: for VT_I1 it is 128 below zero and
            // 127 above. For unsigned targets the negative limit is 0, so a negative source passes
            // only if it rounds to zero.
            const uint128 limit = exact.negative ? magnitudeOf(low) : static_cast<uint128>(high);
            if (!roundScaled(exact, 0, limit, &magnitude)) return DISP_E_OVERFLOW;
            result = exact.negative ? -static_cast<int128>(magnitude) : static_cast<int128>(magnitude);
            break;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
    // Decides for the signed and unsigned sources, which were widened unchecked; 128 bits hold
    // both the int64 and the uint64 range.
    if (result < low || result > high) return DISP_E_OVERFLOW;
    *out = result;
    return S_OK;
}

// The common path to VT_R4, VT_R8 and VT_DATE. Integers beyond 2^53 may lose low digits in the
// conversion to double, which is not reported as an error.
HRESULT realValue(const Value& v, double* out) {
    switch (v.kind) {
        case Kind::Empty: *out = 0; return S_OK;
        case Kind::Signed: *out = static_cast<double>(v.i); return S_OK;
        case Kind::Unsigned: *out = static_cast<double>(v.u); return S_OK;
        case Kind::Boolean: *out = v.flag ? -1.0 : 0.0; return S_OK;
        case Kind::Real: *out = v.r; return S_OK;
        case Kind::Currency: *out = static_cast<double>(v.cy) / 10000.0; return S_OK;
        case Kind::Decimal: case Kind::Text: {
            ExactNumber exact;
            const HRESULT hr = exactValue(v, &exact);
            if (FAILED(hr)) return hr;
            return exactToDouble(exact, out) ? S_OK : DISP_E_OVERFLOW;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Produces the scaled integer that VT_CY stores. Reals are scaled in binary floating point; the
// other kinds take the exact decimal path.
HRESULT currencyValue(const Value& v, int64_t* out) {
    if (v.kind == Kind::Real) {
        if (std::isnan(v.r)) return DISP_E_OVERFLOW;
        const double scaled = roundHalfEven(v.r * 10000.0);
        // 2^63 itself is excluded because the largest int64 is one less, whereas -2^63 is
        // representable. Infinities fail here too.
        if (scaled < -0x1p63 || scaled >= 0x1p63) return DISP_E_OVERFLOW;
        *out = static_cast<int64_t>(scaled);
        return S_OK;
    }
    ExactNumber exact;
    const HRESULT hr = exactValue(v, &exact);
    if (FAILED(hr)) return hr;
    // Magnitude limit by sign: the negative side reaches one further, to 2^63.
    const uint128 limit = exact.negative ? (static_cast<uint128>(1) << 63) : (static_cast<uint128>(1) << 63) - 1;
    uint128 magnitude;
    // Asks for the value as an integer with four fraction digits, the unit currency is stored in,
    // so 2.5 comes back as 25000.
    if (!roundScaled(exact, 4, limit, &magnitude)) return DISP_E_OVERFLOW;
    *out = exact.negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(magnitude)) : static_cast<int64_t>(magnitude);
    return S_OK;
}

// Fits the exact value into a 96-bit mantissa with a scale of 0 to 28, giving up fraction digits
// before it gives up on the value.
HRESULT decimalValue(const Value& v, DECIMAL* out) {
    ExactNumber exact;
    const HRESULT hr = exactValue(v, &exact);
    if (FAILED(hr)) return hr;
    constexpr uint128 kMaxMantissa = (static_cast<uint128>(1) << 96) - 1;
    // Starts from the digits the value really has, so 2.5 keeps scale 1. A value with a
    // non-negative exponent is whole and starts at 0.
    int scale = exact.exponent < 0 ? static_cast<int>(std::min<int64_t>(-exact.exponent, 28)) : 0;
    uint128 mantissa;
    // Keep as many fraction digits as the 96-bit mantissa holds.
    while (!roundScaled(exact, scale, kMaxMantissa, &mantissa)) {
        // With no fraction digits left to drop, the whole part alone is over 2^96 - 1. Before that
        // point, 12 with 28 fraction digits needs about 1.2e29, exceeds the limit of about 7.9e28,
        // and fits at scale 27.
        if (scale == 0) return DISP_E_OVERFLOW;
        --scale;
    }
    DECIMAL d{};
    d.scale = static_cast<BYTE>(scale);
    // A negative value that rounded to zero is stored without the sign, so no negative zero
    // results.
    d.sign = exact.negative && mantissa != 0 ? DECIMAL_NEG : 0;
    d.Hi32 = static_cast<ULONG>(mantissa >> 64);
    d.Lo64 = static_cast<ULONGLONG>(mantissa);
    *out = d;
    return S_OK;
}

// Only text is folded, and only A to Z, so word has to be given in lowercase.
bool equalsIgnoringCase(std::u16string_view text, std::u16string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
        if (c != word[i]) return false;
    }
    return true;
}

// Cuts at the first NUL before trimming, so that blanks standing just before it are removed too.
// The result is a view into the caller's string.
std::u16string_view trimmed(std::u16string_view text) {
    if (const size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) text = text.substr(0, nul);
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

HRESULT booleanValue(const Value& v, bool* out) {
    switch (v.kind) {
        case Kind::Empty: *out = false; return S_OK;
        case Kind::Signed: *out = v.i != 0; return S_OK;
        case Kind::Unsigned: *out = v.u != 0; return S_OK;
        case Kind::Real: *out = v.r != 0; return S_OK;
        case Kind::Currency: *out = v.cy != 0; return S_OK;
        case Kind::Boolean: *out = v.flag; return S_OK;
        // Sign and scale do not matter: a DECIMAL is zero exactly when its mantissa is.
        case Kind::Decimal: *out = v.dec.Hi32 != 0 || v.dec.Lo64 != 0; return S_OK;
        case Kind::Text: {
            // The words are tried before numbers, so " TRUE " is accepted. Other text must parse
            // as a number and is true when that is not zero; "2" gives true and "yes" a type
            // mismatch.
            const auto word = trimmed(textOf(v.text));
            if (equalsIgnoringCase(word, u"true")) {
                *out = true;
                return S_OK;
            }
            if (equalsIgnoringCase(word, u"false")) {
                *out = false;
                return S_OK;
            }
            ExactNumber exact;
            const HRESULT hr = exactValue(v, &exact);
            if (FAILED(hr)) return hr;
            *out = !exact.isZero();
            return S_OK;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Returns a string the caller must free, or null when memory runs out. SysAllocStringLen adds the
// terminator itself.
BSTR bstrFromAscii(const std::string& text) {
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (result == nullptr) return nullptr;
    // The step through unsigned char prevents sign extension when char is signed.
    for (size_t i = 0; i < text.size(); ++i) result[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
    return result;
}

// Builds the text first and allocates last, so a failed conversion has nothing to free. Null,
// error codes and objects have no text and give a type mismatch.
HRESULT textValue(const Value& v, USHORT flags, BSTR* out) {
    std::string text;
    switch (v.kind) {
        // Yields a zero-length BSTR, not a null pointer.
        case Kind::Empty: break;
        case Kind::Signed: text = std::to_string(v.i); break;
        case Kind::Unsigned: text = std::to_string(v.u); break;
        case Kind::Real:
            if (v.vt == VT_DATE) {
                if (!isDateInRange(v.r)) return DISP_E_OVERFLOW;
                text = formatDate(v.r);
            } else {
                text = formatReal(v.r, realDigits(v.vt));
            }
            break;
        case Kind::Boolean:
            // Either flag selects the words. Without them a boolean prints as the number it stands
            // for, -1 or 0.
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) {
                text = v.flag ? "True" : "False";
            } else {
                text = v.flag ? "-1" : "0";
            }
            break;
        case Kind::Currency: case Kind::Decimal: {
            ExactNumber exact;
            const HRESULT hr = exactValue(v, &exact);
            if (FAILED(hr)) return hr;
            text = exactToText(exact);
            break;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
    *out = bstrFromAscii(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Text goes through the date parser; other kinds are taken as a number of days. Both results pass
// the same range check, so a number such as 1e10 cannot become a DATE.
HRESULT dateValue(const Value& v, DATE* out) {
    double d;
    if (v.kind == Kind::Text) {
        const auto parsed = parseDateText(textOf(v.text));
        if (!parsed) return DISP_E_TYPEMISMATCH;
        d = *parsed;
    } else {
        const HRESULT hr = realValue(v, &d);
        if (FAILED(hr)) return hr;
    }
    if (!isDateInRange(d)) return DISP_E_OVERFLOW;
    *out = d;
    return S_OK;
}

// One integer VARTYPE and its inclusive range.
struct IntegerTarget {
    VARTYPE vt;
    int128 low;
    int128 high;
};

// integerValue relies on two things here: each high is one less than a power of two, which keeps
// its test on reals exact, and low is negative just for the signed types, which decides what a
// true flag becomes.
constexpr IntegerTarget kIntegerTargets[] = {
    {VT_I1, INT8_MIN, INT8_MAX},       {VT_I2, INT16_MIN, INT16_MAX},   {VT_I4, INT32_MIN, INT32_MAX},
    {VT_INT, INT32_MIN, INT32_MAX},    {VT_I8, INT64_MIN, INT64_MAX},   {VT_UI1, 0, UINT8_MAX},
    {VT_UI2, 0, UINT16_MAX},           {VT_UI4, 0, UINT32_MAX},         {VT_UINT, 0, UINT32_MAX},
    {VT_UI8, 0, UINT64_MAX},
};

// The narrowing casts check nothing, so value has to be within the target's range already. The
// default case is VT_UI8, and setting vt is left to the caller.
void storeInteger(VARTYPE vt, int128 value, VARIANT* out) {
    switch (vt) {
        case VT_I1: out->cVal = static_cast<CHAR>(value); break;
        case VT_I2: out->iVal = static_cast<SHORT>(value); break;
        case VT_I4: out->lVal = static_cast<LONG>(value); break;
        case VT_INT: out->intVal = static_cast<INT>(value); break;
        case VT_I8: out->llVal = static_cast<LONGLONG>(value); break;
        case VT_UI1: out->bVal = static_cast<BYTE>(value); break;
        case VT_UI2: out->uiVal = static_cast<USHORT>(value); break;
        case VT_UI4: out->ulVal = static_cast<ULONG>(value); break;
        case VT_UINT: out->uintVal = static_cast<UINT>(value); break;
        default: out->ullVal = static_cast<ULONGLONG>(value); break;
    }
}

// The types wide enough to carry an SCODE unchanged.
bool isFourByteInteger(VARTYPE vt) { return vt == VT_I4 || vt == VT_INT || vt == VT_UI4 || vt == VT_UINT; }

// Converts a plain (non-reference, non-array, non-object) value.
HRESULT convertValue(const Value& v, USHORT flags, VARTYPE target, VARIANT* out) {
    HRESULT hr = S_OK;
    for (const IntegerTarget& t : kIntegerTargets) {
        if (t.vt != target) continue;
        int128 value;
        // An error code reads as the 32-bit number it is, and only as that.
        if (v.kind == Kind::Error) {
            // Smaller and 64-bit integers are refused even if the number would fit them.
            if (!isFourByteInteger(target)) return DISP_E_TYPEMISMATCH;
            // The same bits read as signed or unsigned: 0x80020005 gives -2147352571 for VT_I4 and
            // 2147614725 for VT_UI4. The step through uint32_t stops the sign from spreading into
            // the wider type.
            value = target == VT_I4 || target == VT_INT ? static_cast<int128>(v.error)
                                                        : static_cast<int128>(static_cast<uint32_t>(v.error));
        } else if (hr = integerValue(v, t.low, t.high, &value); FAILED(hr)) {
            return hr;
        }
        storeInteger(target, value, out);
        out->vt = target;
        return S_OK;
    }
    switch (target) {
        case VT_R8: hr = realValue(v, &out->dblVal); break;
        case VT_R4: {
            double d;
            hr = realValue(v, &d);
            // Checked as a double, because narrowing a value beyond the float range is undefined.
            if (SUCCEEDED(hr) && (std::isinf(d) || std::fabs(d) > FLT_MAX)) hr = DISP_E_OVERFLOW;
            if (SUCCEEDED(hr)) out->fltVal = static_cast<float>(d);
            break;
        }
        case VT_DATE: hr = dateValue(v, &out->date); break;
        case VT_CY: hr = currencyValue(v, &out->cyVal.int64); break;
        case VT_DECIMAL: {
            DECIMAL d;
            hr = decimalValue(v, &d);
            if (SUCCEEDED(hr)) out->decVal = d;
            break;
        }
        case VT_BOOL: {
            bool flag;
            hr = booleanValue(v, &flag);
            if (SUCCEEDED(hr)) out->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_BSTR: hr = textValue(v, flags, &out->bstrVal); break;
        case VT_ERROR:
            if (v.kind == Kind::Error) {
                out->scode = v.error;
            } else if (isFourByteInteger(v.vt)) {
                // Reverses the rule above, so an error code survives the trip through a four-byte
                // integer.
                out->scode = v.kind == Kind::Signed ? static_cast<SCODE>(v.i) : static_cast<SCODE>(v.u);
            } else {
                hr = DISP_E_TYPEMISMATCH;
            }
            break;
        case VT_NULL:
            // Empty may turn into Null; a source that holds a value may not.
            if (v.kind != Kind::Empty && v.kind != Kind::Null) hr = DISP_E_TYPEMISMATCH;
            break;
        default: hr = DISP_E_TYPEMISMATCH; break;
    }
    // Must come after the member is stored: a DECIMAL covers the whole VARIANT, so assigning
    // decVal overwrites vt as well.
    if (SUCCEEDED(hr)) out->vt = target;
    return hr;
}

// Declared ahead because convertObject and convert call each other.
HRESULT convert(const VARIANT& source, LCID lcid, USHORT flags, VARTYPE target, VARIANT* out);

// An object stands for its default property, fetched through IDispatch.
HRESULT convertObject(const VARIANT& source, LCID lcid, USHORT flags, VARTYPE target, VARIANT* out) {
    // VT_DISPATCH can be read through punkVal too, since IDispatch derives from IUnknown and the
    // union members share the pointer.
    IUnknown* object = source.punkVal;
    if (target == VT_UNKNOWN || target == VT_DISPATCH) {
        void* result = nullptr;
        if (object != nullptr) {
            // QueryInterface adds the reference that out then owns. A null object skips the call
            // and converts to a null pointer of the target type.
            const HRESULT hr = object->QueryInterface(target == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result);
            if (FAILED(hr)) return hr;
        }
        out->punkVal = static_cast<IUnknown*>(result);
        out->vt = target;
        return S_OK;
    }
    if ((flags & VARIANT_NOVALUEPROP) || object == nullptr) return DISP_E_TYPEMISMATCH;
    zem::ole::ComPtr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch) return DISP_E_TYPEMISMATCH;
    DISPPARAMS noArguments{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &noArguments, &value, nullptr,
                                  nullptr);
    // The object is no longer needed once its value is fetched, so the reference is dropped before
    // the conversion.
    dispatch.Reset();
    if (FAILED(hr)) {
        VariantClear(&value);
        // The object's own error code is not passed on; the caller sees only that the value could
        // not be converted.
        return DISP_E_TYPEMISMATCH;
    }
    // An object whose value is again an object is not followed further.
    VARIANT view;
    hr = borrowReferenced(value, &view);
    // view may point into value, so value is cleared only after this conversion has finished.
    if (SUCCEEDED(hr)) hr = convert(view, lcid, flags | VARIANT_NOVALUEPROP, target, out);
    VariantClear(&value);
    return hr;
}

// The order of the tests matters. Equal types are copied first, which is how arrays and records
// get through at all; after that both are refused, and objects leave before readValue. The locale
// matters only for fetching a default property, as convertValue takes none.
HRESULT convert(const VARIANT& source, LCID lcid, USHORT flags, VARTYPE target, VARIANT* out) {
    if (source.vt == target) return copyVariantInto(out, source);
    if (target == VT_EMPTY) {
        out->vt = VT_EMPTY;
        return S_OK;
    }
    if ((source.vt & VT_ARRAY) || (target & VT_ARRAY) || source.vt == VT_RECORD || target == VT_RECORD) {
        return DISP_E_TYPEMISMATCH;
    }
    if (source.vt == VT_DISPATCH || source.vt == VT_UNKNOWN) return convertObject(source, lcid, flags, target, out);
    if (target == VT_DISPATCH || target == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    return convertValue(readValue(source), flags, target, out);
}

}  // namespace

ZEM_OLE_API HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt) try {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    // A by-reference source is allowed and resolved below, but a by-reference target is refused,
    // since there would be no storage for it to point at.
    if (!isValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if ((vt & VT_BYREF) || (vt != VT_EMPTY && !isValidVariantType(vt))) return DISP_E_BADVARTYPE;
    VARIANT view;
    HRESULT hr = borrowReferenced(*src, &view);
    if (FAILED(hr)) return hr;
    VARIANT result{};
    hr = convert(view, lcid, flags, vt, &result);
    // dest is still untouched here, so a failed conversion leaves the caller's value as it was.
    // result is dropped without being cleared, so a conversion that fails must not leave anything
    // allocated in it.
    if (FAILED(hr)) return hr;
    // The result is complete before `dest` is cleared, so `dest` may be `src` itself.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        // The new value has no owner yet, so it is freed here when the old one cannot be released.
        // Otherwise the plain assignment below hands its string or reference to dest, and result
        // must not be cleared as well.
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) try {
    return VariantChangeTypeEx(dest, src, GetThreadLocale(), flags, vt);
} ZEM_OLE_CATCH_RETURN()
