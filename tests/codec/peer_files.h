// What the codec tests take from independent peers: files and reference PCM made
// by the ffmpeg command line, packets demuxed by libavformat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zem/codec/wave_format.h"

namespace zem::codec::test {

// Standard output of a shell command; fails the test when it does not exit 0.
std::vector<uint8_t> runCommand(const std::string& command);
std::string quote(const std::filesystem::path& path);

std::filesystem::path samplesDir();
// A directory for this test program's files, made once, removed at exit.
const std::filesystem::path& scratchDir();

// The file made by `ffmpegArgs` (everything between `ffmpeg -y` and the output
// name) in the scratch directory, made on first use.
std::filesystem::path makeWithFfmpeg(const std::string& name, const std::string& ffmpegArgs);

// `ffmpeg -i FILE -f <format> -`.
std::vector<uint8_t> ffmpegPcm(const std::filesystem::path& file, const std::string& format = "s16le");

struct MediaObject {
    std::vector<uint8_t> bytes;
    int64_t time100ns = 0;
};

struct DemuxedStream {
    WaveFormat format;  // as the file's stream properties object carries it
    std::vector<MediaObject> packets;
};

// The first audio stream of an ASF file: its wave format straight from the header
// bytes, its media objects from libavformat.
DemuxedStream demux(const std::filesystem::path& file);

}  // namespace zem::codec::test
