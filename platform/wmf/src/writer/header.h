// The ASF header the writer hands its sinks. At the start of writing the values
// that only the end can know are not yet valid, so the File Properties carry the
// broadcast flag; the finished header has the true counts and durations and the
// seekable flag instead. Both render to the same size, so that a file sink can
// write the first one in place and overwrite it with the second.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/stream_plan.h"
#include "zem/asf/guid.h"
#include "zem/base/wave_format.h"

namespace zem::wmf {

// Room kept in every written header so that tags added later fit in place.
inline constexpr size_t kWriterHeaderPadding = 8192;

struct WriterHeaderValues {
    zem::asf::Guid fileId;
    uint64_t creationTime = 0;  // 100-ns units since 1601-01-01
    uint32_t packetSize = 0;
    bool finished = false;
    uint64_t packetCount = 0;
    uint64_t playDuration = 0;  // 100-ns units, preroll included
    uint64_t sendDuration = 0;  // 100-ns units
};

std::vector<uint8_t> RenderWriterHeader(const WriterStreamPlan& plan, const zem::base::WaveFormat& streamFormat,
                                        uint32_t streamBitrate, const WriterHeaderValues& values);

// The current time as ASF stores it.
uint64_t CurrentFileTime();
zem::asf::Guid NewFileId();

}  // namespace zem::wmf
