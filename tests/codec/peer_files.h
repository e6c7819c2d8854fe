// What the codec tests take from independent peers: files and reference PCM made
// by the ffmpeg command line, packets demuxed by libavformat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/peers.h"
#include "zem/base/wave_format.h"

namespace zem::codec::test {

using support::ffmpegPcm;
using support::makeWithFfmpeg;
using support::runChecked;
using support::scratchDir;
using support::shellQuoted;

std::filesystem::path samplesDir();

struct MediaObject {
    std::vector<uint8_t> bytes;
    int64_t time100ns = 0;
};

struct DemuxedStream {
    zem::base::WaveFormat format;  // as the file's stream properties object carries it
    std::vector<MediaObject> packets;
};

// The first audio stream of an ASF file: its wave format straight from the header
// bytes, its media objects from libavformat.
DemuxedStream demux(const std::filesystem::path& file);

}  // namespace zem::codec::test
