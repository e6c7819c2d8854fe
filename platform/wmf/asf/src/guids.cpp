#include "zem/asf/guids.h"

#include <array>
#include <utility>

namespace zem::asf::guids {
namespace {

// The entry points at its GUID instead of copying it, so the constants must have static storage
// for the table to be constexpr.
struct NamedGuid {
    const Guid* id;
    std::string_view name;
};

constexpr std::array kNames = {
    NamedGuid{&kHeader, "Header"},
    NamedGuid{&kData, "Data"},
    NamedGuid{&kSimpleIndex, "Simple Index"},
    NamedGuid{&kIndex, "Index"},
    NamedGuid{&kFileProperties, "File Properties"},
    NamedGuid{&kStreamProperties, "Stream Properties"},
    NamedGuid{&kHeaderExtension, "Header Extension"},
    NamedGuid{&kCodecList, "Codec List"},
    NamedGuid{&kScriptCommand, "Script Command"},
    NamedGuid{&kMarker, "Marker"},
    NamedGuid{&kBitrateMutualExclusion, "Bitrate Mutual Exclusion"},
    NamedGuid{&kErrorCorrection, "Error Correction"},
    NamedGuid{&kContentDescription, "Content Description"},
    NamedGuid{&kExtendedContentDescription, "Extended Content Description"},
    NamedGuid{&kContentBranding, "Content Branding"},
    NamedGuid{&kStreamBitrateProperties, "Stream Bitrate Properties"},
    NamedGuid{&kContentEncryption, "Content Encryption"},
    NamedGuid{&kExtendedContentEncryption, "Extended Content Encryption"},
    NamedGuid{&kDigitalSignature, "Digital Signature"},
    NamedGuid{&kPadding, "Padding"},
    NamedGuid{&kExtendedStreamProperties, "Extended Stream Properties"},
    NamedGuid{&kAdvancedMutualExclusion, "Advanced Mutual Exclusion"},
    NamedGuid{&kGroupMutualExclusion, "Group Mutual Exclusion"},
    NamedGuid{&kStreamPrioritization, "Stream Prioritization"},
    NamedGuid{&kBandwidthSharing, "Bandwidth Sharing"},
    NamedGuid{&kLanguageList, "Language List"},
    NamedGuid{&kMetadata, "Metadata"},
    NamedGuid{&kMetadataLibrary, "Metadata Library"},
    NamedGuid{&kIndexParameters, "Index Parameters"},
    NamedGuid{&kCompatibility, "Compatibility"},
    NamedGuid{&kAdvancedContentEncryption, "Advanced Content Encryption"},
    NamedGuid{&kAudioMedia, "Audio Media"},
    NamedGuid{&kVideoMedia, "Video Media"},
    NamedGuid{&kCommandMedia, "Command Media"},
    NamedGuid{&kJfifMedia, "JFIF Media"},
    NamedGuid{&kDegradableJpegMedia, "Degradable JPEG Media"},
    NamedGuid{&kFileTransferMedia, "File Transfer Media"},
    NamedGuid{&kBinaryMedia, "Binary Media"},
    NamedGuid{&kMutexLanguage, "Mutex Language"},
    NamedGuid{&kMutexBitrate, "Mutex Bitrate"},
    NamedGuid{&kMutexUnknown, "Mutex Unknown"},
    NamedGuid{&kNoErrorCorrection, "No Error Correction"},
    NamedGuid{&kAudioSpread, "Audio Spread"},
};

}  // namespace

// The returned view refers to a string literal, so it stays valid for the life of the program.
std::string_view nameOf(const Guid& id) {
    for (const auto& entry : kNames)
        if (*entry.id == id) return entry.name;
    return {};
}

}  // namespace zem::asf::guids
