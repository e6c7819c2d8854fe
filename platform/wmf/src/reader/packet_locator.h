// Finds the data packet from which to read to reach a presentation time: the
// Simple Index where the file has one, otherwise a binary search over the
// packets' send times (which never exceed the times of what they carry).
#pragma once

#include <cstdint>

#include "zem/asf/file_reader.h"

namespace zem::wmf {

// A packet at or before the one that holds `time100ns` (preroll excluded).
uint64_t LocatePacket(zem::asf::FileReader& reader, uint64_t time100ns);

}  // namespace zem::wmf
