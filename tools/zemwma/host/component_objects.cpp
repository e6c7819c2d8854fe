/*
 * Opens a WMA file through a component object: special files are refused first, the modules are
 * registered before the object is created, and WhyUnreadable supplies the reason for a failed
 * open.
 */
#include "host/component_objects.h"

#include "atl/bstr.h"
#include "host/files.h"
#include "host/modules.h"

namespace zemwma {

zem::atl::ComPtr<IAudioFileWMA3> OpenForReading(const std::string& file) {
    RefuseSpecialInput(file);
    EnsureModulesRegistered();
    auto audioFile = CreateComponentObject<IAudioFileWMA3>(kFileProgId, IID_IAudioFileWMA3);
    ThrowIfFailed(audioFile->OpenFile(zem::atl::Bstr(file).get()), "OpenFile " + file, [&] { return WhyUnreadable(file); });
    return audioFile;
}

}  // namespace zemwma
