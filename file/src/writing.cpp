// CreateFile and WriteFile: encoding PCM arrays into a new WMA file.
#include "file/audio_file_wma3.h"

HRESULT CAudioFileWMA3::CreateFile(BSTR) { return E_NOTIMPL; }

HRESULT CAudioFileWMA3::WriteFile(SAFEARRAY**) { return E_NOTIMPL; }
