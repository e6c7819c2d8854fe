#include "support/crafted_asf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "support/peers.h"
#include "zem/asf/guids.h"

namespace zem::support {
namespace fs = std::filesystem;
namespace asf = zem::asf;

namespace {

std::vector<uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

asf::ExtendedStreamProperties extendedFor(uint8_t number, uint32_t bitrate) {
    asf::ExtendedStreamProperties extended;
    extended.dataBitrate = bitrate;
    extended.bufferSize = 3000;
    extended.initialBufferFullness = 3000;
    extended.alternateDataBitrate = bitrate;
    extended.alternateBufferSize = 3000;
    extended.alternateInitialBufferFullness = 3000;
    extended.streamNumber = number;
    return extended;
}

std::string chirpInput(int rate, int channels, double low, double high) {
    const std::string left = "0.6*sin(2*PI*(" + std::to_string(low) + "+400*t)*t)";
    const std::string right = "0.4*sin(2*PI*(" + std::to_string(high) + "-200*t)*t)";
    return "-f lavfi -i \"aevalsrc=" + (channels == 1 ? left : left + "|" + right) + ":d=3:s=" + std::to_string(rate) +
           "\"";
}

}  // namespace

void editAsfHeader(const fs::path& source, const fs::path& out, const std::function<void(asf::Header&)>& edit) {
    const std::vector<uint8_t> bytes = readAll(source);
    auto size = asf::Header::declaredSize(bytes);
    ASSERT_TRUE(size.ok() && *size <= bytes.size()) << source;
    auto header = asf::Header::parse(std::span(bytes).first(static_cast<size_t>(*size)));
    ASSERT_TRUE(header.ok()) << source << ": " << header.error().message;
    edit(*header);
    const size_t rest = bytes.size() - static_cast<size_t>(*size);
    header->find<asf::FileProperties>()->fileSize = header->render().size() + rest;
    const std::vector<uint8_t> rendered = header->render();
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(rendered.data()), static_cast<std::streamsize>(rendered.size()));
    file.write(reinterpret_cast<const char*>(bytes.data() + *size), static_cast<std::streamsize>(rest));
    ASSERT_TRUE(file.good()) << out;
}

fs::path multipleBitrateFile(ExclusionObject where) {
    const fs::path two = makeWithFfmpeg(
        "two-rates.asf", chirpInput(8000, 1, 300, 700) + " " + chirpInput(44100, 2, 150, 900) +
                             " -map 0 -map 1 -c:a wmav2 -b:a:0 32k -b:a:1 128k -f asf");
    const fs::path out =
        scratchDir() / (where == ExclusionObject::Bitrate ? "mbr-bitrate-exclusion.wma" : "mbr-advanced-exclusion.wma");
    if (fs::exists(out)) return out;
    editAsfHeader(two, out, [&](asf::Header& header) {
        // Stream 2's properties move into its Extended Stream Properties object.
        std::optional<asf::StreamProperties> second;
        std::erase_if(header.objects, [&](const asf::HeaderObject& object) {
            const auto* stream = std::get_if<asf::StreamProperties>(&object);
            if (!stream || stream->streamNumber() != 2) return false;
            second = *stream;
            return true;
        });
        ASSERT_TRUE(second) << "ffmpeg wrote no stream 2";
        asf::HeaderExtension& extension = header.findOrAdd<asf::HeaderExtension>();
        extension.objects.push_back(extendedFor(1, 32000));
        asf::ExtendedStreamProperties extended = extendedFor(2, 128000);
        extended.streamProperties = *second;
        extension.objects.push_back(std::move(extended));
        asf::MutualExclusion exclusion;
        exclusion.exclusionType = asf::guids::kMutexBitrate;
        exclusion.streamNumbers = {1, 2};
        if (where == ExclusionObject::Advanced) {
            exclusion.objectId = asf::guids::kAdvancedMutualExclusion;
            extension.objects.push_back(exclusion);
        } else {
            exclusion.objectId = asf::guids::kBitrateMutualExclusion;
            header.objects.push_back(exclusion);
        }
    });
    return out;
}

fs::path mp3BesideImageFile() {
    const fs::path mp3 =
        makeWithFfmpeg("mp3-only.asf", chirpInput(44100, 2, 150, 900) + " -c:a libmp3lame -b:a 128k -f asf");
    const fs::path out = scratchDir() / "mp3-beside-image.wma";
    if (fs::exists(out)) return out;
    editAsfHeader(mp3, out, [](asf::Header& header) {
        asf::StreamProperties image;
        image.streamType = asf::guids::kJfifMedia;
        image.errorCorrectionType = asf::guids::kNoErrorCorrection;
        image.setStreamNumber(2);
        // Width, height, reserved.
        image.typeSpecificData = {0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
        header.objects.push_back(image);
    });
    return out;
}

}  // namespace zem::support
