/*
 * Reads files, converts text and drives the metadata editor's COM interfaces for the tests. A test
 * usually gets an editor from openEditor, passes it to headerInfo for the attribute interface, and
 * hands that to addString or stringAttribute. Failures come back as null pointers, empty optionals
 * or failed HRESULTs, which the calling test has to check.
 */
#include "support.h"

#include "sample_files.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <stdexcept>

#include "zem/asf/utf16.h"

namespace editortest {

std::filesystem::path sample(const std::string& name) {
    return zem::test::SamplesDir() / name;
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string u16(const std::filesystem::path& path) { return zem::asf::fromUtf8(path.string()); }
std::u16string u16(const std::string& utf8) { return zem::asf::fromUtf8(utf8); }
std::string utf8(std::u16string_view text) { return zem::asf::toUtf8(text); }

bool opensUp(const std::filesystem::path& directory) {
    namespace files = zem::wmf::files;
    // The stream below has a scope of its own, so the probe is flushed and closed before it is
    // opened again.
    const auto probe = directory / ".opens-up";
    { std::ofstream(probe, std::ios::binary) << std::string(1 << 16, 'x'); }
    files::Fd fd = files::kNoFile;
    bool opened = false;
    if (files::openExisting(probe, files::Access::ReadWrite, fd) == 0) {
        uint64_t unit = 0;
        // rangeUnit has to run first because it sets unit. The unit must be smaller than the
        // 65536-byte probe so that the insertion point lies inside it; a unit of 4096 inserts 4096
        // bytes at offset 4096.
        opened = files::rangeUnit(fd, unit) == 0 && unit < (1u << 16) && files::insertRange(fd, unit, unit) == 0;
        files::close(fd);
    }
    std::filesystem::remove(probe);
    return opened;
}

zem::atl::ComPtr<IWMMetadataEditor> openEditor(const std::filesystem::path& file) {
    zem::atl::ComPtr<IWMMetadataEditor> editor;
    if (FAILED(WMCreateEditor(editor.put()))) return {};
    if (FAILED(editor->Open(u16(file).c_str()))) return {};
    return editor;
}

// A null editor gives a null result, so what openEditor returned can be passed straight in.
zem::atl::ComPtr<IWMHeaderInfo3> headerInfo(IWMMetadataEditor* editor) {
    zem::atl::ComPtr<IWMHeaderInfo3> info;
    if (editor) editor->QueryInterface(IID_IWMHeaderInfo3, info.put_void());
    return info;
}

std::optional<std::u16string> stringAttribute(IWMHeaderInfo3* info, const std::u16string& name) {
    WORD language = 0;
    WORD count = 0;
    // Without a buffer the call only reports the number of matches. Requiring exactly one lets the
    // single WORD below receive the index.
    if (FAILED(info->GetAttributeIndices(0, name.c_str(), &language, nullptr, &count)) || count != 1) return {};
    WORD index = 0;
    if (FAILED(info->GetAttributeIndices(0, name.c_str(), &language, &index, &count))) return {};
    WORD nameLength = 0;
    DWORD valueLength = 0;
    WMT_ATTR_DATATYPE type{};
    // The first call fetches the lengths, the second fills buffers of that size.
    if (FAILED(info->GetAttributeByIndexEx(0, index, nullptr, &nameLength, &type, &language, nullptr, &valueLength)))
        return {};
    std::vector<WCHAR> nameBuffer(nameLength);
    std::vector<BYTE> value(valueLength);
    if (FAILED(info->GetAttributeByIndexEx(0, index, nameBuffer.data(), &nameLength, &type, &language, value.data(),
                                           &valueLength)) ||
        type != WMT_TYPE_STRING)
        return {};
    return zem::asf::decodeText(value);
}

HRESULT addString(IWMHeaderInfo3* info, WORD stream, const std::u16string& name, const std::u16string& value,
                  WORD language, WORD* index) {
    WORD ignored = 0;
    // The value's length is given in bytes, two per character, and leaves out the terminator.
    return info->AddAttribute(stream, name.c_str(), index ? index : &ignored, WMT_TYPE_STRING, language,
                              reinterpret_cast<const BYTE*>(value.data()), DWORD(value.size() * 2));
}

}  // namespace editortest
