// What the metadata editor tests share: copies of the sample files in private
// folders, the runtime's editor, and the independent readers (ffprobe, mutagen)
// that check what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "atl/comptr.h"
#include "metadata/header_store.h"
#include "wmf/wmsdk.h"
#include "support/ffprobe_json.h"
#include "support/peers.h"

extern "C" HRESULT WMCreateEditor(IWMMetadataEditor** editor);

namespace editortest {

inline const std::vector<std::string> kSamples = {"mutagen-silence-1.wma", "mutagen-silence-2.wma",
                                                 "taglib-lossless.wma", "beets-full.wma", "beets-image.wma"};

std::filesystem::path sample(const std::string& name);
std::vector<uint8_t> readFile(const std::filesystem::path& path);

class TempDir : public zem::support::TempDir {
public:
    TempDir() : zem::support::TempDir("wmf-editor") {}
    // A writable copy of a sample file in this folder.
    std::filesystem::path copyOf(const std::string& sampleName) const { return copyIn(sample(sampleName)); }
};

// ffprobe -show_format -show_chapters, parsed; null when ffprobe refuses the file.
inline nlohmann::json probe(const std::filesystem::path& file) { return zem::support::ffprobeFormat(file); }
// Every ASF tag mutagen sees: name -> its values as text (none when mutagen cannot read the file).
inline zem::support::TagValues mutagenTags(const std::filesystem::path& file) {
    return zem::support::mutagenTags(file).value_or(zem::support::TagValues{});
}

// For the tests of the rewrites that copy the file: while one lives, a header that outgrows its
// room is not grown where it is.
struct CopyingRewrites {
    CopyingRewrites() { zem::wmf::setGrowInPlace(false); }
    ~CopyingRewrites() { zem::wmf::setGrowInPlace(true); }
    CopyingRewrites(const CopyingRewrites&) = delete;
    CopyingRewrites& operator=(const CopyingRewrites&) = delete;
};

// Whether files in `directory` can be opened up, so that a header grows where it is there.
bool opensUp(const std::filesystem::path& directory);

// An editor of the runtime opened on `file`.
zem::atl::ComPtr<IWMMetadataEditor> openEditor(const std::filesystem::path& file);
zem::atl::ComPtr<IWMHeaderInfo3> headerInfo(IWMMetadataEditor* editor);

std::u16string u16(const std::filesystem::path& path);
std::u16string u16(const std::string& utf8);
std::string utf8(std::u16string_view text);

// The string value of the only file-level attribute `name` in the default language (nothing if absent).
std::optional<std::u16string> stringAttribute(IWMHeaderInfo3* info, const std::u16string& name);
HRESULT addString(IWMHeaderInfo3* info, WORD stream, const std::u16string& name, const std::u16string& value,
                  WORD language = 0, WORD* index = nullptr);

}  // namespace editortest
