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
#include "runtime/wmsdk.h"

extern "C" HRESULT WMCreateEditor(IWMMetadataEditor** editor);

namespace editortest {

inline const std::vector<std::string> kSamples = {"mutagen-silence-1.wma", "mutagen-silence-2.wma",
                                                 "taglib-lossless.wma", "beets-full.wma", "beets-image.wma"};

std::filesystem::path sample(const std::string& name);
std::vector<uint8_t> readFile(const std::filesystem::path& path);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // A writable copy of a sample file in this folder.
    std::filesystem::path copyOf(const std::string& sampleName) const;
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

std::string run(const std::string& command, int* exitCode = nullptr);

// ffprobe -show_format -show_chapters, parsed; null when ffprobe refuses the file.
nlohmann::json probe(const std::filesystem::path& file);
// Every ASF tag mutagen sees: name -> its values as text.
std::map<std::string, std::vector<std::string>> mutagenTags(const std::filesystem::path& file);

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
