#include "reader/stream_choice.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>

#include "zem/asf/stream_bitrate_properties.h"

namespace zem::wmf {

uint32_t StreamBitrate(const zem::asf::Header& header, const zem::asf::StreamProperties& stream) {
    const uint8_t number = stream.streamNumber();
    uint32_t formatRate = 0;
    if (auto wave = stream.waveFormat(); wave && wave->avgBytesPerSec <= UINT32_MAX / 8)
        formatRate = wave->avgBytesPerSec * 8;
    uint32_t objectRate = 0;
    if (const auto* bitrates = header.find<zem::asf::StreamBitrateProperties>())
        for (const auto& record : bitrates->records)
            if (record.streamNumber() == number && record.averageBitrate != 0) {
                objectRate = record.averageBitrate;
                break;
            }
    if (objectRate == 0)
        if (const auto* extended = header.extendedStream(number); extended && extended->dataBitrate != 0)
            objectRate = extended->dataBitrate;
    // For a variable bit rate stream the encoder writes its peak there (measured: 576 kbps for a
    // 38.4 kbps WMA Pro stream, 172 to 193 for 64 kbps WMA 2), and its average into the format;
    // a constant one differs from the format by the packets' overhead only.
    if (formatRate != 0 && (objectRate == 0 || objectRate / 3 > formatRate / 2)) return formatRate;
    return objectRate;
}

std::vector<PlannedOutput> PlanOutputs(const zem::asf::Header& header) {
    const std::vector<const zem::asf::StreamProperties*> streams = header.streams();
    // Streams named together, directly or through a chain of exclusion objects,
    // form one group: each stream points towards its group's first stream.
    std::vector<size_t> group(streams.size());
    std::iota(group.begin(), group.end(), size_t{0});
    auto root = [&](size_t i) {
        while (group[i] != i) i = group[i];
        return i;
    };
    for (const zem::asf::MutualExclusion* exclusion : header.mutualExclusions()) {
        std::optional<size_t> first;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (!exclusion->excludes(streams[i]->streamNumber())) continue;
            if (!first) {
                first = root(i);
                continue;
            }
            const size_t a = root(*first), b = root(i);
            group[std::max(a, b)] = std::min(a, b);
            first = std::min(a, b);
        }
    }

    std::vector<PlannedOutput> plan;
    std::vector<uint32_t> chosenBitrate;
    std::vector<size_t> planOfGroup(streams.size(), SIZE_MAX);
    for (size_t i = 0; i < streams.size(); ++i) {
        const size_t g = root(i);
        const uint8_t number = streams[i]->streamNumber();
        const uint32_t bitrate = StreamBitrate(header, *streams[i]);
        if (planOfGroup[g] == SIZE_MAX) {
            planOfGroup[g] = plan.size();
            plan.push_back({number, {number}});
            chosenBitrate.push_back(bitrate);
            continue;
        }
        PlannedOutput& output = plan[planOfGroup[g]];
        output.members.push_back(number);
        if (bitrate > chosenBitrate[planOfGroup[g]]) {
            output.streamNumber = number;
            chosenBitrate[planOfGroup[g]] = bitrate;
        }
    }
    return plan;
}

}  // namespace zem::wmf
