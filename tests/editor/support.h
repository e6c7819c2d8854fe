// What the editor's tests share: the component registered in a private registry,
// editors made as hosts make them, copies of the sample files, the runtime's own
// metadata editor to prepare files, and mutagen and ffprobe as independent readers
// and writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"
#include "wmf/wmsdk.h"
#include "support/ffprobe_json.h"
#include "support/peers.h"
#include "zem/asf/header.h"

namespace editortest {

namespace fs = std::filesystem;
using zem::atl::Bstr;
using zem::atl::ComPtr;

inline const std::vector<std::string> kSamples = {
    "mutagen-silence-1.wma", "mutagen-silence-2.wma",   "taglib-lossless.wma",           "beets-full.wma",
    "beets-image.wma",       "music-metadata-asf.wma", "audio-scan-wma92-lossless.wma", "tinytag-lossless.wma"};
// The three whose audio ffmpeg decodes.
bool decodable(const std::string& sample);
std::string testName(const std::string& sample);

fs::path binDir();
fs::path sample(const std::string& name);
std::vector<uint8_t> readFile(const fs::path& path);

class TempDir : public zem::support::TempDir {
public:
    TempDir() : zem::support::TempDir("editor") {}
    // A writable copy of a sample file in this folder.
    fs::path copyOf(const std::string& sampleName) const { return copyIn(sample(sampleName)); }
};

using zem::support::run;
using zem::support::runText;
using zem::support::shellQuoted;

// Registers the component and enters a single-threaded apartment (once per process).
void prepareHost();
ComPtr<IAudioFileWMAInformation3> createEditor();
Bstr text(const std::string& utf8);
std::string utf8(BSTR text);
// The description of the calling thread's error object ("" when there is none).
std::string errorDescription();

// The runtime's own metadata editor, for preparing files and looking into them.
ComPtr<IWMMetadataEditor> openRuntimeEditor(const fs::path& file);
ComPtr<IWMHeaderInfo3> headerInfo(IWMMetadataEditor* editor);

// The parsed header and the bytes after it.
struct FileParts {
    zem::asf::Header header;
    std::vector<uint8_t> afterHeader;
};
FileParts splitFile(const fs::path& file);

// ffprobe -show_format -show_chapters, parsed; null when ffprobe refuses the file.
inline nlohmann::json probe(const fs::path& file) { return zem::support::ffprobeFormat(file); }
// The md5 of ffmpeg's 16-bit decode.
std::string decodedMd5(const fs::path& file);
// Tags as mutagen reads them: name -> values as text.
std::map<std::string, std::vector<std::string>> mutagenTags(const fs::path& file);
// Has mutagen replace tags: name -> values, each "TYPE:VALUE" with TYPE one of str, dword, qword, word, bool.
void mutagenWrite(const fs::path& file, const std::map<std::string, std::vector<std::string>>& tags);

// The editor's model, as the host sees it.
struct Model {
    std::vector<std::string> tags;  // the ten texts in property order
    LONG year = 0, track = 0;
    std::vector<std::pair<std::string, LONG>> markers;
    std::vector<std::tuple<std::string, std::string, LONG>> scripts;
    friend bool operator==(const Model&, const Model&) = default;
};
Model modelOf(IAudioFileWMAInformation3* editor);
void printTo(const Model& model, std::ostream* os);
inline void PrintTo(const Model& model, std::ostream* os) { printTo(model, os); }

}  // namespace editortest
