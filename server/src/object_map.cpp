/*
 * Ties each class the module serves to its factory and its registry rows. BuildObjectMap makes one
 * entry per class, whose callback carries the CLSID and leads to UpdateClassRegistry when the
 * module registers or unregisters its classes. That function looks up the names in kClassNames,
 * builds the script and applies or removes it, so a class needs a row both in the map and in
 * kClassNames.
 */
#include "object_map.h"

#include <algorithm>

#include "ZemAudioFileWMA3.h"
#include "atl/class_factory.h"
#include "class_names.h"
#include "atl/registry_script.h"
#include "class_registration.h"
#include "broadcast/audio_broadcast_service_wma3.h"
#include "common/audio_info.h"
#include "editor/audio_file_wma_information3.h"
#include "file/audio_file_wma3.h"

namespace zem::server {

namespace {

// The registered description is the coclass name and " Class".
OleString ClassDescription(REFCLSID clsid) {
    for (const auto& coclass : ZemAudioFileWMA3Lib::coclasses)
        if (IsEqualCLSID(*coclass.clsid, clsid)) return OleString(coclass.name) + OLESTR(" Class");
    return {};
}

template <class T>
atl::ObjectMapEntry ClassRow(REFCLSID clsid) {
    // The callback outlives this call and clsid is a reference, so the lambda captures a copy of
    // the identifier.
    const CLSID id = clsid;
    return atl::MakeObjectMapEntry<T>(id, [id](bool registering) { return UpdateClassRegistry(id, registering); });
}

}  // namespace

std::vector<atl::ObjectMapEntry> BuildObjectMap() {
    // One row per class; a new class adds its row here (any position: the rows
    // are put in the order of kClassNames below).
    std::vector<atl::ObjectMapEntry> map{
        ClassRow<CAudioInfo>(CLSID_AudioInfo),
        ClassRow<CAudioBroadcastServiceWMA3>(CLSID_AudioBroadcastServiceWMA3),
        ClassRow<CAudioFileWMA3>(CLSID_AudioFileWMA3),
        ClassRow<CAudioFileWMAInformation3>(CLSID_AudioFileWMAInformation3),
    };
    // A class missing from kClassNames gets position 4, one past the last row, and so sorts to the
    // end.
    std::stable_sort(map.begin(), map.end(), [](const atl::ObjectMapEntry& a, const atl::ObjectMapEntry& b) {
        return ObjectMapPosition(a.clsid) < ObjectMapPosition(b.clsid);
    });
    return map;
}

HRESULT UpdateClassRegistry(REFCLSID clsid, bool registering) {
    const ClassNames* names = FindClassNames(clsid);
    if (!names) return E_UNEXPECTED;
    try {
        const OleString modulePath = atl::ModulePathOf(reinterpret_cast<const void*>(&BuildObjectMap));
        // Removal goes on without a path; only registration must have one.
        if (registering && modulePath.empty()) return E_UNEXPECTED;
        const auto script = ClassScript(clsid, names->progId, names->versionIndependentProgId,
                                        ClassDescription(clsid), modulePath, LIBID_ZemAudioFileWMA3Lib);
        return registering ? atl::RegisterScript(script) : atl::UnregisterScript(atl::UnregistrationScript(clsid, script));
    }
    ZEM_CATCH_RETURN()
}

}  // namespace zem::server
