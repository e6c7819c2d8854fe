// The format, length and position record that each working class embeds and its AudioInfo
// object reads in place.
#pragma once

#include "ole/ole.h"

namespace zem {

struct AudioInfoRecord {
    LONG SampleRate = 0;
    double Bitrate = 0.0;  // kilobits per second
    LONG Channels = 0;
    ULONG ChannelsMask = 0;
    LONG SampleSize = 0;
    LONG FormatTag = 0;
    LONG BlockAlign = 0;
    double CompressRate = 0.0;
    BSTR StreamName = nullptr;  // owned by the record's owner
    double Duration = 0.0;      // milliseconds
    LONGLONG Samples = 0;
    LONGLONG Size = 0;
    LONGLONG Position = 0;
};

}  // namespace zem
