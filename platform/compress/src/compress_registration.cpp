/*
 * Fills one class registration from the first coclass entry and the two ProgID constants, then
 * turns it and the module path into a registry script. Registering and unregistering both start
 * from that script.
 */
#include "compress_registration.h"

#include "ZemAudioCompress3.h"

namespace zem::compress {

atl::ClassRegistration ConverterClassRegistration() {
    const auto& coclass = ZemAudioCompress3Lib::coclasses[0];
    atl::ClassRegistration entry;
    entry.clsid = *coclass.clsid;
    entry.progId = kProgId;
    entry.versionIndependentProgId = kVersionIndependentProgId;
    entry.description = coclass.description;
    entry.libid = ZemAudioCompress3Lib::libid;
    entry.threadingModel = OLESTR("Apartment");
    return entry;
}

HRESULT UpdateConverterRegistry(bool registering, const OleString& modulePath) {
    const auto script = atl::ClassScript(ConverterClassRegistration(), modulePath);
    // The removal script is derived from the registering one, so a change to the entry affects
    // both directions.
    return registering ? atl::RegisterScript(script)
                       : atl::UnregisterScript(atl::UnregistrationScript(CLSID_ZemAudioCompress3, script));
}

}  // namespace zem::compress
