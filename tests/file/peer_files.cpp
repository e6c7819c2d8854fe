/*
 * Builds the table of files that the tests run over and turns an entry into a path. An entry
 * without ffmpeg arguments resolves to the samples folder; another is encoded when its path is
 * first asked for, so building the table runs no encoder.
 */
#include "peer_files.h"

#include <gtest/gtest.h>

namespace zem::file::test {

std::vector<PeerFile> decodablePeerFiles() {
    std::vector<PeerFile> files = {
        {"mutagen-silence-1.wma", ""},
        {"mutagen-silence-2.wma", "", 24},
        {"taglib-lossless.wma", ""},
    };
    // Two codecs, seven rates and two channel counts give 28 entries, named like
    // wmav1-8000-1ch.wma.
    for (const char* codec : {"wmav1", "wmav2"}) {
        for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000}) {
            for (int channels : {1, 2}) {
                const std::string name =
                    std::string(codec) + "-" + std::to_string(rate) + "-" + std::to_string(channels) + "ch.wma";
                // A tone over noise, so that every frame of the output differs from its neighbours.
                const std::string args = "-f lavfi -i \"sine=frequency=997:sample_rate=" + std::to_string(rate) +
                                         ":duration=2.5\" -f lavfi -i \"anoisesrc=a=0.05:r=" + std::to_string(rate) +
                                         ":d=2.5\" -filter_complex amix=inputs=2 -ac " + std::to_string(channels) +
                                         " -c:a " + codec + " -b:a 32k";
                files.push_back({name, args});
            }
        }
    }
    files.push_back({"wmav2-44100-2ch-128k.wma",
                     "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=4\" -ac 2 -c:a wmav2 -b:a 128k"});
    return files;
}

fs::path pathOf(const PeerFile& file) {
    if (file.ffmpegArgs.empty()) return samplesDir() / file.name;
    // The name is the key under which the encoded file is reused, so two entries with different
    // arguments need different names.
    return makeWithFfmpeg(file.name, file.ffmpegArgs);
}

// The length is part of the name, so 12 seconds gives long-12s.wma and another length never picks
// up that file.
fs::path longWma2File(int seconds) {
    const std::string s = std::to_string(seconds);
    return makeWithFfmpeg("long-" + s + "s.wma", "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" + s +
                                                     "\" -f lavfi -i \"anoisesrc=a=0.02:r=44100:d=" + s +
                                                     "\" -filter_complex amix=inputs=2 -ac 2 -c:a wmav2 -b:a 128k");
}

}  // namespace zem::file::test
