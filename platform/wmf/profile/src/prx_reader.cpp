/*
 * Turns a profile element into a Profile by walking down it: the profile's attributes, then each
 * streamconfig, its single wmmediatype and, for audio, the single waveformatex in that. At each
 * level an AttributeReader takes a whole row of attributes, keeps the first problem and is asked
 * once before child elements are looked at. An error found deep down is handed up unchanged and
 * ends the reading, so the caller gets either a filled model or one message naming the element by
 * its path.
 */
#include "prx_reader.h"

#include <limits>
#include <string>
#include <vector>

#include "attribute_text.h"
#include "xml_document.h"
#include "zem/profile/media_types.h"

namespace zem::profile::detail {
namespace {

// Reads the attributes of one element, remembering the first problem so that a
// whole element can be read in a row and checked once.
class AttributeReader {
public:
    AttributeReader(const pugi::xml_node& element, std::string context)
        : element_(element), context_(std::move(context)) {
        // Duplicates are looked for first, since find() would quietly take the first of two. As
        // the first error is kept, this one outranks whatever the later reads run into.
        if (auto unique = checkUniqueAttributes(element_, context_); !unique) error_ = unique.error().message;
    }

    bool failed() const { return !error_.empty(); }
    Error error() const { return Error{error_}; }
    const std::string& context() const { return context_; }

    std::string text(const char* name) {
        const char* value = find(name, false);
        return value ? value : "";
    }

    // The fallback decides whether the attribute is required: without one, absence is an error and
    // T{} is a mere placeholder. A present but malformed value is an error even where a fallback
    // exists. The bound follows from T, so uint16_t passes 65535 to the parser.
    template <class T>
    T unsignedNumber(const char* name, std::optional<T> fallback = std::nullopt) {
        const char* value = find(name, !fallback);
        if (!value) return fallback.value_or(T{});
        const uint64_t max = std::numeric_limits<T>::max();
        if (auto parsed = parseUnsigned(value, max)) return static_cast<T>(*parsed);
        fail(name, value, "is not a decimal number from 0 to " + std::to_string(max));
        return T{};
    }

    // A missing attribute and a bad value both give the fallback; failed() tells them apart.
    int32_t signedNumber(const char* name, int32_t fallback) {
        const char* value = find(name, false);
        if (!value) return fallback;
        constexpr auto min = std::numeric_limits<int32_t>::min();
        constexpr auto max = std::numeric_limits<int32_t>::max();
        if (auto parsed = parseSigned(value, min, max)) return static_cast<int32_t>(*parsed);
        fail(name, value, "is not a decimal number from " + std::to_string(min) + " to " + std::to_string(max));
        return fallback;
    }

    bool flag(const char* name, std::optional<bool> fallback = std::nullopt) {
        const char* value = find(name, !fallback);
        if (!value) return fallback.value_or(false);
        if (auto parsed = parseFlag(value)) return *parsed;
        fail(name, value, "is not 0 or 1");
        return false;
    }

    base::Guid guid(const char* name) {
        const char* value = find(name, true);
        if (!value) return base::Guid{};
        if (auto parsed = base::Guid::fromString(value)) return *parsed;
        fail(name, value, "is not a GUID of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
        return base::Guid{};
    }

    // Absence means no bytes and is not an error. The limit counts decoded bytes, so 65535 leaves
    // room for 131070 hex digits.
    std::vector<uint8_t> hexBytes(const char* name, size_t maxBytes) {
        const char* value = find(name, false);
        if (!value) return {};
        auto parsed = parseHexBytes(value);
        if (!parsed) {
            fail(name, value, "is not an even number of hex digits");
            return {};
        }
        if (parsed->size() > maxBytes) {
            fail(name, value, "holds " + std::to_string(parsed->size()) + " bytes; at most " +
                                  std::to_string(maxBytes) + " fit");
            return {};
        }
        return std::move(*parsed);
    }

private:
    // Null stands for absence alone: an attribute with an empty value gives a pointer to an empty
    // text, which then goes through the parser. The pointer belongs to the document, so it must
    // not outlive it.
    const char* find(const char* name, bool required) {
        for (const pugi::xml_attribute& attribute : element_.attributes())
            if (nameIs(attribute.name(), name)) return attribute.value();
        if (required && !failed()) error_ = context_ + ": attribute '" + name + "' is missing";
        return nullptr;
    }

    // Quotes at most 40 bytes of the value, so that a long codecdata text does not fill the
    // message: 41 bytes are shown as the first 40 and three dots.
    void fail(const char* name, std::string_view value, const std::string& why) {
        if (failed()) return;
        constexpr size_t kShownChars = 40;
        std::string shown(value.substr(0, kShownChars));
        if (value.size() > kShownChars) shown += "...";
        error_ = context_ + ": " + name + " '" + shown + "' " + why;
    }

    pugi::xml_node element_;
    std::string context_;
    std::string error_;
};

// Looks at direct children only and keeps document order, from which the streams get their index
// in messages. Text and comment nodes are skipped.
std::vector<pugi::xml_node> childrenNamed(const pugi::xml_node& parent, std::string_view name) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node& child : parent.children())
        if (child.type() == pugi::node_element && nameIs(child.name(), name)) found.push_back(child);
    return found;
}

// WAVEFORMATEX keeps its extra byte count in 16 bits.
constexpr size_t kMaxCodecDataBytes = 0xFFFF;

Result<WaveFormat> readWaveFormat(const pugi::xml_node& element, const std::string& context) {
    AttributeReader reader(element, context + "/waveformatex");
    WaveFormat format;
    format.formatTag = reader.unsignedNumber<uint16_t>("wFormatTag");
    format.channels = reader.unsignedNumber<uint16_t>("nChannels");
    format.samplesPerSec = reader.unsignedNumber<uint32_t>("nSamplesPerSec");
    format.avgBytesPerSec = reader.unsignedNumber<uint32_t>("nAvgBytesPerSec");
    format.blockAlign = reader.unsignedNumber<uint16_t>("nBlockAlign");
    format.bitsPerSample = reader.unsignedNumber<uint16_t>("wBitsPerSample");
    format.codecData = reader.hexBytes("codecdata", kMaxCodecDataBytes);
    // Until this check the numbers may be placeholders, so the format must not be returned before
    // it.
    if (reader.failed()) return reader.error();
    return format;
}

// Fills the rest of a stream whose own attributes are already read; majorType is set before
// isAudio() is asked here. On an error the stream is left half filled, and readStreamConfig drops
// it.
Status readMediaType(const pugi::xml_node& element, const std::string& context, StreamConfig& stream) {
    AttributeReader reader(element, context + "/wmmediatype");
    stream.subtype = reader.guid("subtype");
    stream.fixedSizeSamples = reader.flag("bfixedsizesamples");
    stream.temporalCompression = reader.flag("btemporalcompression");
    stream.sampleSize = reader.unsignedNumber<uint32_t>("lsamplesize");
    if (reader.failed()) return reader.error();

    const auto waveFormats = childrenNamed(element, "waveformatex");
    if (waveFormats.size() > 1) return makeError(reader.context() + ": more than one <waveformatex>");
    // A waveformatex is required for audio and refused elsewhere, so other streams keep waveFormat
    // as it was constructed.
    if (!stream.isAudio()) {
        if (!waveFormats.empty()) return makeError(reader.context() + ": <waveformatex> in a stream that is not audio");
        return Done{};
    }
    if (waveFormats.empty()) return makeError(reader.context() + ": the audio stream has no <waveformatex>");
    auto format = readWaveFormat(waveFormats.front(), reader.context());
    if (!format) return format.error();
    stream.waveFormat = std::move(*format);
    return Done{};
}

Result<StreamConfig> readStreamConfig(const pugi::xml_node& element, size_t index) {
    // Messages count from 1: index 0 becomes streamconfig[1], and its media type
    // streamconfig[1]/wmmediatype.
    AttributeReader reader(element, "streamconfig[" + std::to_string(index + 1) + "]");
    StreamConfig stream;
    stream.majorType = reader.guid("majortype");
    stream.number = reader.unsignedNumber<uint16_t>("streamnumber");
    stream.name = reader.text("streamname");
    stream.inputName = reader.text("inputname");
    stream.bitrate = reader.unsignedNumber<uint32_t>("bitrate");
    stream.bufferWindowMs = reader.signedNumber("bufferwindow", kBufferWindowDefault);
    // With a fallback this flag may be absent, unlike the two flags of the media type.
    stream.reliableTransport = reader.flag("reliabletransport", false);
    stream.decoderComplexity = reader.text("decodercomplexity");
    stream.languageId = reader.text("rfc1766langid");
    if (reader.failed()) return reader.error();

    const auto mediaTypes = childrenNamed(element, "wmmediatype");
    if (mediaTypes.empty()) return makeError(reader.context() + ": <wmmediatype> is missing");
    if (mediaTypes.size() > 1) return makeError(reader.context() + ": more than one <wmmediatype>");
    if (auto read = readMediaType(mediaTypes.front(), reader.context(), stream); !read) return read.error();
    return stream;
}

}  // namespace

Result<Profile> readProfileElement(const pugi::xml_node& profileElement) {
    AttributeReader reader(profileElement, "profile");
    Profile profile;
    profile.version = reader.unsignedNumber<uint32_t>("version");
    profile.storageFormat = reader.unsignedNumber<uint32_t>("storageformat", kStorageFormatXml);
    profile.name = reader.text("name");
    profile.description = reader.text("description");
    if (reader.failed()) return reader.error();

    const auto streamElements = childrenNamed(profileElement, "streamconfig");
    // Counted before the first stream is read, so an oversized list is refused without reading its
    // streams.
    if (streamElements.size() > kMaxStreams)
        return makeError("profile: " + std::to_string(streamElements.size()) + " streams; at most " +
                         std::to_string(kMaxStreams) + " are allowed");
    for (size_t i = 0; i < streamElements.size(); ++i) {
        auto stream = readStreamConfig(streamElements[i], i);
        if (!stream) return stream.error();
        profile.streams.push_back(std::move(*stream));
    }
    return profile;
}

}  // namespace zem::profile::detail
