// The files every test table draws on: the real samples and files that ffmpeg encodes at run time.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support.h"

namespace zem::file::test {

struct PeerFile {
    std::string name;
    // How ffmpeg makes it; empty for a file of the samples folder.
    std::string ffmpegArgs;
    // Bits per sample of the decoded PCM: 24 for streams that carry more than 16.
    int bits = 16;
};

// Every sample that decodes, and ffmpeg's WMA 1 and 2 at 8000 to 48000 Hz, mono and stereo.
std::vector<PeerFile> decodablePeerFiles();
fs::path pathOf(const PeerFile& file);

// A WMA 2 file of `seconds` of a tone over noise, 44100 Hz stereo, 128 kbps.
fs::path longWma2File(int seconds);

inline std::string peerName(const testing::TestParamInfo<PeerFile>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace zem::file::test
