// SetFormat: the output profile for the next file to be written.
#include "file/audio_file_wma3.h"

HRESULT CAudioFileWMA3::SetFormat(IAudioFormatWMA*) { return E_NOTIMPL; }
