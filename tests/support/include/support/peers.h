// The independent peers that check what the component reads and writes:
// ffmpeg makes files and reference PCM, ffprobe and mutagen read them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/commands.h"
#include "support/temp_dir.h"

namespace zem::support {

// `ffmpeg -y <args> <scratchDir>/<name>`, made on first use; fails the test when
// ffmpeg does not exit 0.
std::filesystem::path makeWithFfmpeg(const std::string& name, const std::string& args);

// The decoded audio of `file` as ffmpeg gives it: `ffmpeg -i FILE -f <format> -`; fails the
// test when ffmpeg does not exit 0.
std::vector<uint8_t> ffmpegPcm(const std::filesystem::path& file, const std::string& format = "s16le");

// `ffprobe -show_entries <entries> -of default=nw=1:nk=1 FILE`, trailing line ends removed.
std::string ffprobeEntries(const std::filesystem::path& file, const std::string& entries);

using TagValues = std::map<std::string, std::vector<std::string>>;

// Every ASF tag mutagen sees: name -> its values as text; nothing when mutagen cannot read the file.
std::optional<TagValues> mutagenTags(const std::filesystem::path& file);

// The same, each value as "TYPE:VALUE" with mutagen's name of its type (ASFUnicodeAttribute, ASFDWordAttribute, ...).
std::optional<TagValues> mutagenTypedTags(const std::filesystem::path& file);

// Has mutagen replace tags: name -> values, each "TYPE:VALUE" with TYPE one of str, dword, qword, word, bool.
// False when mutagen cannot write the file.
bool mutagenWrite(const std::filesystem::path& file, const TagValues& tags);

}  // namespace zem::support
