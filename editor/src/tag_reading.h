// What a header's attributes say the model's tags are. GetAudioInformation
// fills the model from it; SetAudioInformation compares the model with what the
// file says before it writes (a tag that already reads as the model says is
// left as it is stored) and reads the edited header once more before it is
// flushed, so that a write is only reported when every tag reads back as the
// model holds it.
#pragma once

#include "wmf/wmsdk.h"

namespace zem::editor {

// The ten text tags' attributes, in the order of the model's tags.
inline constexpr const OLECHAR* kTextTagAttributes[] = {
    OLESTR("Copyright"),   OLESTR("Title"),           OLESTR("Author"),       OLESTR("WM/AlbumTitle"),
    OLESTR("Description"), OLESTR("WM/Composer"),     OLESTR("WM/AudioFileURL"), OLESTR("WM/EncodedBy"),
    OLESTR("WM/Genre"),    OLESTR("WM/OriginalArtist"),
};
inline constexpr size_t kTextTagCount = sizeof kTextTagAttributes / sizeof kTextTagAttributes[0];

inline constexpr OLECHAR kYearAttribute[] = OLESTR("WM/Year");
// The 1-based track number, as text ("6", "6/15") or as a number.
inline constexpr OLECHAR kTrackNumberAttribute[] = OLESTR("WM/TrackNumber");
// As text, the track number; as a number, the 0-based position of the track.
inline constexpr OLECHAR kTrackAttribute[] = OLESTR("WM/Track");

struct TagReading {
    OleString texts[kTextTagCount];
    LONG year = 0;
    LONG track = 0;
    QWORD duration = 0;
    QWORD fileSize = 0;
};

// The track a file shows from what its two track attributes hold: a "WM/Track"
// text of 1 or more, else "WM/TrackNumber", else a numeric "WM/Track" + 1, else 0.
struct TrackAttributes {
    enum class TrackForm { Absent, Text, Index };
    TrackForm trackForm = TrackForm::Absent;  // how "WM/Track" is stored
    LONG track = 0;
    bool hasTrackNumber = false;  // "WM/TrackNumber", text or number
    LONG trackNumber = 0;
    LONG Track() const;
};

// Reads every file-level attribute through the Ex interface, whose 32-bit
// lengths carry values of any size. Fails only when the runtime does or a
// buffer cannot be had.
HRESULT ReadTagAttributes(IWMHeaderInfo3* header, TagReading& reading);

}  // namespace zem::editor
