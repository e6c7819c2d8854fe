// SetAdditionalParam and GetAdditionalParam: settings passed on to the converter.
#include "file/audio_file_wma3.h"

HRESULT CAudioFileWMA3::SetAdditionalParam(BSTR, VARIANT) { return E_NOTIMPL; }

HRESULT CAudioFileWMA3::GetAdditionalParam(BSTR, VARIANT* ParamValue) {
    if (ParamValue) VariantInit(ParamValue);
    return E_NOTIMPL;
}
