// What the working classes show of a profile's first stream in their record: its bit rate in
// kbps and its name.
#pragma once

#include <optional>
#include <vector>

#include "atl/bstr.h"
#include "wmf/wmsdk.h"

namespace zem::runtime {

struct StreamLabel {
    std::optional<double> kbps;  // unset when the stream does not answer
    atl::Bstr name;              // null when the stream has no name or does not answer
};

// Throws when memory runs out for the name.
inline StreamLabel ReadStreamLabel(IWMStreamConfig* stream) {
    StreamLabel label;
    DWORD bitsPerSecond = 0;
    if (SUCCEEDED(stream->GetBitrate(&bitsPerSecond))) label.kbps = bitsPerSecond / 1000.0;
    WORD length = 0;
    if (SUCCEEDED(stream->GetStreamName(nullptr, &length)) && length > 0) {
        std::vector<WCHAR> name(length, 0);
        if (SUCCEEDED(stream->GetStreamName(name.data(), &length))) {
            name.back() = 0;
            label.name = atl::Bstr(name.data());
        }
    }
    return label;
}

}  // namespace zem::runtime
