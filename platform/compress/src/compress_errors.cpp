#include "compress_errors.h"

#include "ZemAudioCompress3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "compress_registration.h"

namespace zem::compress {

using convert::ConvertError;

HRESULT HResultOf(ConvertError error) noexcept {
    switch (error) {
    case ConvertError::None:
        return S_OK;
    case ConvertError::ParameterTypeMismatch:
        return DISP_E_TYPEMISMATCH;
    case ConvertError::TargetNotSet:
        return E_UNEXPECTED;
    case ConvertError::OutputTooLarge:
    case ConvertError::OutOfMemory:
        return E_OUTOFMEMORY;
    case ConvertError::ResamplerFailed:
        return E_FAIL;
    default:
        // Everything else is an array, a format or a setting that the caller
        // got wrong.
        return E_INVALIDARG;
    }
}

HRESULT ReportFailure(HRESULT hr, std::string_view description) noexcept {
    try {
        atl::ComPtr<ICreateErrorInfo> create;
        if (FAILED(CreateErrorInfo(create.put()))) return hr;
        atl::Bstr source(kProgId);
        atl::Bstr text(description);
        create->SetGUID(IID_IZemAudioCompress3);
        create->SetSource(source.get());
        create->SetDescription(text.get());
        atl::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.get());
    } catch (...) {
        // Out of memory for the texts: the HRESULT alone has to do.
    }
    return hr;
}

HRESULT ReportConvertError(ConvertError error) noexcept {
    return ReportFailure(HResultOf(error), convert::describe(error));
}

}  // namespace zem::compress
