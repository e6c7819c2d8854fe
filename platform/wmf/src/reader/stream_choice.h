// Which streams of a file the reader delivers. Streams that a mutual exclusion
// object (Bitrate or Advanced Mutual Exclusion) names together share one output,
// and that output delivers one of them: the one with the highest bit rate, as a
// player chooses when nothing limits the bandwidth (the first in stored order on
// a tie; the reader passes over a stream no decoder reads). Every other stream is
// an output of its own. Outputs follow the stored
// order of the streams; a shared output stands where its first stream does.
#pragma once

#include <cstdint>
#include <vector>

#include "zem/asf/header.h"

namespace zem::wmf {

struct PlannedOutput {
    uint8_t streamNumber = 0;      // the stream delivered
    std::vector<uint8_t> members;  // every stream the output stands for, the delivered one included
};

std::vector<PlannedOutput> PlanOutputs(const zem::asf::Header& header);

// The stream's bit rate in bits per second: the Stream Bitrate Properties record,
// else the Extended Stream Properties' data bit rate, else the wave format's
// average byte rate; 0 if none says.
uint32_t StreamBitrate(const zem::asf::Header& header, const zem::asf::StreamProperties& stream);

}  // namespace zem::wmf
