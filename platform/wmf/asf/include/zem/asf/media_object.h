// A whole media object of one stream: for audio, one or more codec frames.
#pragma once

#include <cstdint>
#include <vector>

namespace zem::asf {

struct MediaObject {
    uint8_t streamNumber = 0;
    uint32_t objectNumber = 0;
    uint32_t presentationTimeMs = 0;  // as stored: preroll included
    bool keyframe = false;
    std::vector<uint8_t> bytes;
    uint64_t packetNumber = 0;  // the packet in which the object starts
    bool afterDamage = false;   // damaged data came before it, since this stream's previous object
};

}  // namespace zem::asf
