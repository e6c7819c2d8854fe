// The names under which the module's classes are registered, in object-map
// order (registration and unregistration walk the map in this order).
#pragma once

#include <span>
#include <string_view>

#include "ZemAudioFileWMA3.h"

namespace zem::server {

struct ClassNames {
    const CLSID* clsid;
    const OLECHAR* progId;                    // version-dependent
    const OLECHAR* versionIndependentProgId;
};

// A ProgID is at most 39 characters; the two long class names are cut to fit,
// and these cut forms are the ones clients use.
inline constexpr ClassNames kClassNames[] = {
    {&CLSID_AudioInfo, OLESTR("ZemAudioFileWMA3.AudioInfo.1"), OLESTR("ZemAudioFileWMA3.AudioInfo")},
    {&CLSID_AudioBroadcastServiceWMA3, OLESTR("ZemAudioFileWMA3.AudioBroadcastServic.1"),
     OLESTR("ZemAudioFileWMA3.AudioBroadcastServiceW")},
    {&CLSID_AudioFileWMA3, OLESTR("ZemAudioFileWMA3.AudioFileWMA3.1"), OLESTR("ZemAudioFileWMA3.AudioFileWMA3")},
    {&CLSID_AudioFileWMAInformation3, OLESTR("ZemAudioFileWMA3.AudioFileWMAInformat.1"),
     OLESTR("ZemAudioFileWMA3.AudioFileWMAInformatio")},
};

inline constexpr size_t kMaxProgIdLength = 39;

constexpr bool ProgIdsFit() {
    for (const ClassNames& names : kClassNames)
        if (OleStringView(names.progId).size() > kMaxProgIdLength ||
            OleStringView(names.versionIndependentProgId).size() > kMaxProgIdLength)
            return false;
    return true;
}
static_assert(ProgIdsFit());

// The row of `clsid`, or nullptr for a class the module does not know.
inline const ClassNames* FindClassNames(REFCLSID clsid) {
    for (const ClassNames& names : kClassNames)
        if (IsEqualCLSID(*names.clsid, clsid)) return &names;
    return nullptr;
}

// Position of `clsid` in object-map order (past the end when unknown).
inline size_t ObjectMapPosition(REFCLSID clsid) {
    size_t position = 0;
    for (const ClassNames& names : kClassNames) {
        if (IsEqualCLSID(*names.clsid, clsid)) return position;
        ++position;
    }
    return position;
}

}  // namespace zem::server
