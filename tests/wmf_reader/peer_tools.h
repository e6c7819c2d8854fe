// Files and reference PCM made by the ffmpeg command line, the independent peer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/peers.h"

namespace zem::wmf::test {

using support::ffmpegPcm;
using support::makeWithFfmpeg;
using support::runChecked;
using support::scratchDir;
using support::shellQuoted;

std::filesystem::path samplesDir();
// A copy of `file` cut where its Data object ends, so that it has no index.
std::filesystem::path withoutIndex(const std::filesystem::path& file);

// A tone that is not periodic, so that frames in the wrong place cannot match.
std::string chirp(int rate, int channels, double seconds);

}  // namespace zem::wmf::test
