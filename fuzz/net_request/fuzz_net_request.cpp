// Request heads and framed chunks over arbitrary bytes. The head is measured as
// it would arrive, piece by piece, and parsed when complete; a parsed request
// must keep within the limits the parser promises. The same bytes are read as
// a framed stream, chunk after chunk, and as a list of address ranges.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zem/net/address_range.h"
#include "zem/net/framing.h"
#include "zem/net/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t length = zem::net::RequestHeadLength(input.substr(0, zem::net::kMaxRequestHead));
    if (length > 0) {
        if (length > input.size()) std::abort();
        const auto parsed = zem::net::ParseRequestHead(input.substr(0, length));
        if (parsed.request) {
            const auto& request = *parsed.request;
            if (request.fields.size() > 100 || request.streamSwitchEntries.size() > 127) std::abort();
            if (request.streamSwitchCount && *request.streamSwitchCount > 127) std::abort();
            if (request.rate && !(*request.rate > 0 && *request.rate <= 100)) std::abort();
        } else if (parsed.error.status < 400 || parsed.error.status > 599) {
            std::abort();
        }
    }

    // The same bytes as the relay addresses a host gives.
    std::vector<zem::net::AddressRange> ranges;
    std::string bad;
    zem::net::ParseAddressRanges(input.substr(0, 4096), ranges, bad);
    for (const auto& range : ranges)
        if (range.prefix < 0 || range.prefix > 128 || !range.contains(range.base)) std::abort();

    std::span<const uint8_t> rest(data, size);
    while (!rest.empty()) {
        size_t chunkSize = 0;
        bool malformed = false;
        const auto chunk = zem::net::ReadChunk(rest, chunkSize, malformed);
        if (!chunk) break;
        if (chunkSize == 0 || chunkSize > rest.size()) std::abort();
        if (chunk->payload.data() < rest.data() || chunk->payload.data() + chunk->payload.size() > rest.data() + chunkSize)
            std::abort();
        rest = rest.subspan(chunkSize);
    }
    return 0;
}
