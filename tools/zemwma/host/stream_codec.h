// The codec a file's audio was written with, named from its stream's own format tag. The
// component's AudioInfo.FormatTag is its own fixed value and names no codec; the stream's format
// comes from the media runtime's reader of the file (see README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zemwma {

struct StreamCodec {
    uint16_t formatTag = 0;  // the stream's wave format tag; 0xFFFE for an extensible format
    std::optional<uint16_t> subFormatTag;  // for an extensible format, the tag its sub-format stands for
    std::string name;                       // "WMA 2", "PCM"; "unknown" for a tag not named here
    // "WMA 2 (format tag 0x0161)", as info prints it.
    std::string Describe() const;
};

// The name zemwma shows for a wave format tag, or "unknown".
std::string CodecName(uint16_t formatTag);

// The codec of the stream behind the file's first audio output; empty when the runtime cannot
// be loaded or does not describe such a stream. Never throws for the file's sake.
std::optional<StreamCodec> ReadStreamCodec(const std::string& file);

}  // namespace zemwma
