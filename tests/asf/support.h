// Helpers shared by the ASF tests: sample files, temporary folders, and the
// independent peers (ffmpeg, ffprobe) that check what the library reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zem/asf/header.h"
#include "zem/asf/media_object.h"
#include "zem/asf/simple_index.h"

#include "support/peers.h"

namespace asftest {

std::filesystem::path samplesDir();
std::filesystem::path sample(const std::string& name);
std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

using TempDir = zem::support::TempDir;
using zem::support::runText;
using zem::support::shellQuoted;

// A packet as ffprobe reports it.
struct ProbedPacket {
    int64_t pts = 0;  // ms, preroll removed
    size_t size = 0;
    uint32_t crc = 0;
};
std::vector<ProbedPacket> probePackets(const std::filesystem::path& file);

// Makes a WMA file with ffmpeg from a generated sine; false if ffmpeg failed.
bool makeWma(const std::filesystem::path& out, const std::string& codec, int rate, int channels, int bitrate,
             double seconds = 3.0);

uint32_t crc32(std::span<const uint8_t> bytes);

// Every media object of a file, read with the library's reader.
std::vector<zem::asf::MediaObject> readAllObjects(const std::filesystem::path& file);

// Writes header, Data object and packets (and an index when given), setting
// the File Properties fields that depend on them.
void writeAsf(const std::filesystem::path& path, zem::asf::Header header, uint32_t packetSize,
              const std::vector<uint8_t>& packets, uint64_t packetCount, uint64_t playDurationMs,
              const zem::asf::SimpleIndex* index = nullptr);

}  // namespace asftest
