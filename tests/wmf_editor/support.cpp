/*
 * Puts sample files into throwaway folders, runs command-line tools through the shell, and wraps
 * the editor's COM calls for tests. A test usually copies a sample into a TempDir, opens an editor
 * on the copy, changes attributes through the header interface, then reads the result back with
 * ffprobe or mutagen. Both of those readers go through run() and parse JSON from its output.
 * Failures mostly come back as empty pointers, empty containers or null JSON, so callers must
 * check before using a result.
 */
#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <stdexcept>

#include "zem/asf/utf16.h"

namespace editortest {

std::filesystem::path sample(const std::string& name) {
    // The fallback is relative, so without ZEM_SAMPLES the tests depend on the working directory.
    const char* dir = std::getenv("ZEM_SAMPLES");
    return std::filesystem::path(dir ? dir : "../shared/samples") / name;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a mutable string and path_
    // is taken from it after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "wmf-editor-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken rights away from the folder; without write access its entries could
    // not be deleted. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::copyOf(const std::string& sampleName) const {
    auto target = path_ / sampleName;
    std::filesystem::copy_file(sample(sampleName), target, std::filesystem::copy_options::overwrite_existing);
    // copy_file carries the source's mode over, so a read-only sample would give a copy the editor
    // cannot write.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return target;
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    // directory_iterator promises no order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns what the command prints on stdout. If the pipe cannot be opened, the result is empty and
// *exitCode keeps the caller's value.
std::string run(const std::string& command, int* exitCode) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = ::pclose(pipe);
    // pclose gives a wait status, not the exit code: on Linux, exit code 1 arrives as 256. A
    // command ended by a signal is reported as -1.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

namespace {
std::string shellQuoted(const std::filesystem::path& path) {
    std::string text = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped one and reopens it: it's becomes 'it'\''s'.
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}
}  // namespace

nlohmann::json probe(const std::filesystem::path& file) {
    int code = 0;
    auto out = run("ffprobe -v error -show_format -show_chapters -of json " + shellQuoted(file) + " 2>/dev/null", &code);
    if (code != 0) return nullptr;
    // With exceptions off, malformed output gives a discarded value, which is_null() does not
    // match.
    return nlohmann::json::parse(out, nullptr, false);
}

std::map<std::string, std::vector<std::string>> mutagenTags(const std::filesystem::path& file) {
    const std::string script =
        "import sys, json, mutagen.asf\n"
        "f = mutagen.asf.ASF(sys.argv[1])\n"
        "print(json.dumps({k: [str(v) for v in vs] for k, vs in f.tags.items()}))\n";
    int code = 0;
    // The script's double quotes and newlines survive inside single quotes. With -c, sys.argv[1]
    // is the first argument after the script, here the file.
    auto out = run("/usr/bin/python3 -c " + shellQuoted(script) + " " + shellQuoted(file), &code);
    std::map<std::string, std::vector<std::string>> tags;
    if (code != 0) return tags;
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    if (parsed.is_object())
        for (auto& item : parsed.items()) tags[item.key()] = item.value().get<std::vector<std::string>>();
    return tags;
}

std::u16string u16(const std::filesystem::path& path) { return zem::asf::fromUtf8(path.string()); }
std::u16string u16(const std::string& utf8) { return zem::asf::fromUtf8(utf8); }
std::string utf8(std::u16string_view text) { return zem::asf::toUtf8(text); }

zem::atl::ComPtr<IWMMetadataEditor> openEditor(const std::filesystem::path& file) {
    zem::atl::ComPtr<IWMMetadataEditor> editor;
    if (FAILED(WMCreateEditor(editor.put()))) return {};
    if (FAILED(editor->Open(u16(file).c_str()))) return {};
    return editor;
}

zem::atl::ComPtr<IWMHeaderInfo3> headerInfo(IWMMetadataEditor* editor) {
    zem::atl::ComPtr<IWMHeaderInfo3> info;
    if (editor) editor->QueryInterface(IID_IWMHeaderInfo3, info.put_void());
    return info;
}

std::optional<std::u16string> stringAttribute(IWMHeaderInfo3* info, const std::u16string& name) {
    WORD language = 0;
    WORD count = 0;
    // A count other than 1 gives no result, so duplicates are treated like an absent name. The
    // count then serves as the capacity for the single index fetched next.
    if (FAILED(info->GetAttributeIndices(0, name.c_str(), &language, nullptr, &count)) || count != 1) return {};
    WORD index = 0;
    if (FAILED(info->GetAttributeIndices(0, name.c_str(), &language, &index, &count))) return {};
    WORD nameLength = 0;
    DWORD valueLength = 0;
    WMT_ATTR_DATATYPE type{};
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
    // The length is in bytes and leaves out the terminator: "abc" is passed as 6.
    return info->AddAttribute(stream, name.c_str(), index ? index : &ignored, WMT_TYPE_STRING, language,
                              reinterpret_cast<const BYTE*>(value.data()), DWORD(value.size() * 2));
}

}  // namespace editortest
