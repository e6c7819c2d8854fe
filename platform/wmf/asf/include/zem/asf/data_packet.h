// Parsing of one data packet into its payload fragments.
//
// Every layout is accepted: with or without error-correction data; packet
// length, sequence and padding length fields of 0, 1, 2 or 4 bytes; one payload
// or several; replicated data carrying the media object size and presentation
// time; compressed payloads (a replicated-data length of 1), whose sub-payloads
// are whole media objects; and padding. Fragments point into the packet's
// bytes, so the packet buffer must outlive them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zem/asf/asf_result.h"

namespace zem::asf {

struct PayloadFragment {
    uint8_t streamNumber = 0;
    bool keyframe = false;
    uint32_t mediaObjectNumber = 0;
    uint32_t offset = 0;            // of this fragment within its media object
    uint32_t mediaObjectSize = 0;
    uint32_t presentationTimeMs = 0;  // as stored: preroll included
    std::span<const uint8_t> data;
    // Replicated data after the object size and presentation time (payload
    // extension systems), as stored.
    std::span<const uint8_t> replicatedExtension;
    bool fromCompressedPayload = false;
};

struct DataPacket {
    bool hasErrorCorrection = false;
    std::span<const uint8_t> errorCorrectionData;
    bool multiplePayloads = false;
    uint32_t packetLength = 0;   // bytes of the packet that carry data (the fixed size when not stored)
    uint32_t sequence = 0;
    uint32_t paddingLength = 0;  // padding at the end, including what lies beyond packetLength
    uint32_t sendTimeMs = 0;
    uint16_t durationMs = 0;
    std::vector<PayloadFragment> fragments;
};

// `packet` is the whole packet as stored: for files, the fixed packet size.
// Fails with a message saying what is inconsistent; never reads outside `packet`.
Result<DataPacket> parseDataPacket(std::span<const uint8_t> packet);

// A damaged packet's sound part: its header and the payloads before the first that does not
// parse (none if the header does not); `problem` says what failed, empty when nothing did.
DataPacket parseSoundPayloads(std::span<const uint8_t> packet, std::string& problem);

// A packet the file ends inside: the `present` bytes of a packet of `packetSize`, parsed into
// `buffer`; fragments end with the bytes present.
DataPacket parseCutPacket(std::span<const uint8_t> present, std::vector<uint8_t>& buffer, uint32_t packetSize,
                          std::string& problem);

}  // namespace zem::asf
