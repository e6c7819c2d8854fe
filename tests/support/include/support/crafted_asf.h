// ASF files for the cases that our encoders and ffmpeg's do not write as such,
// made from ffmpeg's output by rewriting its header with the ASF library. The
// data packets (and any index after them) stay as ffmpeg wrote them, so that
// ffmpeg's decode of the result is the reference.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "zem/asf/header.h"

namespace zem::support {

// A copy of `source` at `out` whose header `edit` changed; the File Properties'
// file size follows the new header.
void editAsfHeader(const std::filesystem::path& source, const std::filesystem::path& out,
                   const std::function<void(zem::asf::Header&)>& edit);

// Where the file names its mutually exclusive streams.
enum class ExclusionObject { Bitrate, Advanced };

// A multiple-bit-rate file: two WMA 2 streams of different chirps, stream 1 at
// 8000 Hz mono 32 kbps (its Stream Properties at the top of the header) and
// stream 2 at 44100 Hz stereo 128 kbps (its Stream Properties embedded in an
// Extended Stream Properties object), named in a mutual exclusion object. The
// Header Extension comes first, so stream 2 is ffmpeg's first audio stream.
std::filesystem::path multipleBitrateFile(ExclusionObject where);

// MP3 from ffmpeg's MP3 encoder in ASF (format tag 0x55), 44100 Hz stereo
// 128 kbps, 3 s, with a second stream beside it: a JFIF image stream that
// carries no data.
std::filesystem::path mp3BesideImageFile();

// WMA 2 (44100 Hz stereo 128 kbps, 3 s) whose media objects are stored with
// audio spread of span 4: every 4 of ffmpeg's objects make one, its chunks
// interleaved as a streaming writer stores them; a shorter last object is
// stored as it is.
std::filesystem::path audioSpreadFile();

}  // namespace zem::support
