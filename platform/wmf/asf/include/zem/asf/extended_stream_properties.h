// Extended Stream Properties object (inside the Header Extension).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"
#include "zem/asf/guid.h"
#include "zem/asf/asf_result.h"
#include "zem/asf/stream_properties.h"

namespace zem::asf {

class ExtendedStreamProperties {
public:
    struct StreamName {
        uint16_t languageIndex = 0;
        std::u16string name;  // exactly as stored
    };
    // Describes extra bytes that each payload of the stream carries in its
    // replicated data, after the media object size and presentation time.
    struct PayloadExtensionSystem {
        Guid id;
        uint16_t dataSize = 0;  // 0xFFFF: variable, prefixed by a 16-bit length
        std::vector<uint8_t> info;
    };

    static Result<ExtendedStreamProperties> parse(ByteReader body);
    void render(ByteWriter& out) const;

    uint64_t startTime = 0;  // ms
    uint64_t endTime = 0;    // ms
    uint32_t dataBitrate = 0;
    uint32_t bufferSize = 0;
    uint32_t initialBufferFullness = 0;
    uint32_t alternateDataBitrate = 0;
    uint32_t alternateBufferSize = 0;
    uint32_t alternateInitialBufferFullness = 0;
    uint32_t maximumObjectSize = 0;
    uint32_t flags = 0;
    uint16_t streamNumber = 0;
    uint16_t streamLanguageIndex = 0;
    uint64_t averageTimePerFrame = 0;  // 100-ns units
    std::vector<StreamName> streamNames;
    std::vector<PayloadExtensionSystem> payloadExtensionSystems;
    // The Stream Properties object a stream may carry here instead of at the top
    // of the header (as the second stream of a multiple-bit-rate file does).
    std::optional<StreamProperties> streamProperties;
};

}  // namespace zem::asf
