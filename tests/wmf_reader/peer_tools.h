// Files and reference PCM made by the ffmpeg command line, the independent peer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zem::wmf::test {

std::vector<uint8_t> runCommand(const std::string& command);
std::string quote(const std::filesystem::path& path);
std::filesystem::path samplesDir();
// This program's scratch directory, removed at exit.
const std::filesystem::path& scratchDir();
// `ffmpeg -y <args> <scratch>/<name>`, made on first use.
std::filesystem::path makeWithFfmpeg(const std::string& name, const std::string& args);
// `ffmpeg -i FILE -f <format> -`.
std::vector<uint8_t> ffmpegPcm(const std::filesystem::path& file, const std::string& format = "s16le");
// A copy of `file` cut where its Data object ends, so that it has no index.
std::filesystem::path withoutIndex(const std::filesystem::path& file);

// A tone that is not periodic, so that frames in the wrong place cannot match.
std::string chirp(int rate, int channels, double seconds);

}  // namespace zem::wmf::test
