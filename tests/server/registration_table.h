// The rows the module's registration writes, in the words the registry must
// hold ("[key]" for a key, "key|name=data" for a value, "@" the default value).
// Shared by the registration tests on Linux and under Windows.
#pragma once

#include <set>
#include <string>

#include "ZemAudioFileWMA3.h"

namespace {

using Rows = std::set<std::string>;

inline const std::string kAppId = "{C720E208-1C11-48B7-BBCE-BFC8A0AFF9C0}";
inline const std::string kAudioInfoClsid = "{EE43AA29-34F0-4D7C-B176-42D543CD7758}";
inline const std::string kLibId = "{49297B60-FA59-4AD9-89CB-5B3FBDD2E330}";

struct ClassRows {
    CLSID clsid;
    std::string clsidText, progId, versionIndependentProgId, description;
};

// Every class the module may serve, in the words the registry must hold.
inline const ClassRows kClasses[] = {
    {CLSID_AudioInfo, kAudioInfoClsid, "ZemAudioFileWMA3.AudioInfo.1", "ZemAudioFileWMA3.AudioInfo", "AudioInfo Class"},
    {CLSID_AudioBroadcastServiceWMA3, "{DF7773E5-C1A2-42F3-8AE8-6B38B80BF857}",
     "ZemAudioFileWMA3.AudioBroadcastServic.1", "ZemAudioFileWMA3.AudioBroadcastServiceW",
     "AudioBroadcastServiceWMA3 Class"},
    {CLSID_AudioFileWMA3, "{B5FCB1D7-D763-4205-B3B9-66D1D10D06EE}", "ZemAudioFileWMA3.AudioFileWMA3.1",
     "ZemAudioFileWMA3.AudioFileWMA3", "AudioFileWMA3 Class"},
    {CLSID_AudioFileWMAInformation3, "{6C0F2951-F376-4CCF-87D0-CCD303CD08B8}",
     "ZemAudioFileWMA3.AudioFileWMAInformat.1", "ZemAudioFileWMA3.AudioFileWMAInformatio",
     "AudioFileWMAInformation3 Class"},
};

inline void AddClassRows(const ClassRows& c, const std::string& modulePath, Rows& rows) {
    const std::string& p1 = c.progId;
    const std::string& p0 = c.versionIndependentProgId;
    const std::string& n = c.description;
    const std::string key = "CLSID\\" + c.clsidText;
    rows.insert({
        "[" + p1 + "]",
        p1 + "|@=" + n,
        "[" + p1 + "\\CLSID]",
        p1 + "\\CLSID|@=" + c.clsidText,
        "[" + p0 + "]",
        p0 + "|@=" + n,
        "[" + p0 + "\\CLSID]",
        p0 + "\\CLSID|@=" + c.clsidText,
        "[" + p0 + "\\CurVer]",
        p0 + "\\CurVer|@=" + p1,
        "[" + key + "]",
        key + "|@=" + n,
        key + "|AppID=" + kAppId,
        "[" + key + "\\ProgID]",
        key + "\\ProgID|@=" + p1,
        "[" + key + "\\VersionIndependentProgID]",
        key + "\\VersionIndependentProgID|@=" + p0,
        "[" + key + "\\Programmable]",
        "[" + key + "\\InprocServer32]",
        key + "\\InprocServer32|@=" + modulePath,
        key + "\\InprocServer32|ThreadingModel=Apartment",
        "[" + key + "\\TypeLib]",
        key + "\\TypeLib|@=" + kLibId,
    });
}

// The application's rows under AppID.
inline Rows AppIdRows() {
    return {
        "[AppID\\" + kAppId + "]",
        "AppID\\" + kAppId + "|@=ZemAudioFileWMA3",
        "[AppID\\ZemAudioFileWMA3.DLL]",
        "AppID\\ZemAudioFileWMA3.DLL|AppID=" + kAppId,
    };
}

}  // namespace
