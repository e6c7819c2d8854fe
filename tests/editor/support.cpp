/*
 * Drives the component under test as a host would and reads its results back through independent
 * paths. Editors come from COM after a one-time registration, and modelOf turns such an editor's
 * state into a comparable value. The same file can be prepared or inspected through the runtime's
 * own editor, parsed by splitFile, or handed to mutagen and ffmpeg. Registration and the loaded
 * runtime library are process-wide state, set up on first use, so tests need no set-up call of
 * their own.
 */
#include "support.h"

#include "sample_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "zem/asf/data_object.h"
#include "zem/asf/utf16.h"

namespace editortest {

// Searching backwards from position 0 can match at the start alone, so this is a prefix test:
// "beets-full.wma" gives false, "tinytag-lossless.wma" true.
bool decodable(const std::string& sample) { return sample.rfind("beets", 0) != 0; }

// GoogleTest accepts letters, digits and underscores in parameter names, so the name ends at the
// first dot and hyphens are replaced: "beets-full.wma" becomes "beets_full".
std::string testName(const std::string& sample) {
    std::string name = sample.substr(0, sample.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

fs::path binDir() {
    const char* dir = std::getenv("ZEMWMA_BIN");
    return dir ? fs::path(dir) : fs::current_path();
}

fs::path sample(const std::string& name) {
    return zem::test::SamplesDir() / name;
}

// A file that cannot be opened yields an empty vector, just as an empty file does.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// A failed ASSERT leaves this function but not its caller, so the test goes on with its failure
// recorded.
void registerModule(const fs::path& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << path;
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr) << path;
    EXPECT_EQ(registerServer(), S_OK) << path;
    FreeLibrary(module);
}

// The library handle is kept for the life of the process, because the returned function pointer is
// valid only while the library stays loaded. Null means that the library or its export was not
// found.
PFN_WMCreateEditor runtimeFactory() {
    static HMODULE runtime = LoadLibraryA((binDir() / "wmvcore.so").c_str());
    return runtime ? reinterpret_cast<PFN_WMCreateEditor>(GetProcAddress(runtime, "WMCreateEditor")) : nullptr;
}

}  // namespace

void prepareHost() {
    static bool registered = false;
    if (!registered) {
        // Set before the attempt, so a failed registration is reported once and not retried by
        // later tests.
        registered = true;
        registerModule(binDir() / "ZemAudioFileWMA3.so");
    }
    static bool entered = CoInitialize(nullptr) >= 0;
    ASSERT_TRUE(entered);
}

// Failures are recorded without stopping, so the pointer returned after one may be null.
ComPtr<IAudioFileWMAInformation3> createEditor() {
    prepareHost();
    ComPtr<IAudioFileWMAInformation3> editor;
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMAInformatio", &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMAInformation3, editor.put_void()),
              S_OK);
    return editor;
}

Bstr text(const std::string& utf8) { return Bstr(std::string_view(utf8)); }

// Takes the length from the BSTR itself, not from a terminator, so embedded NULs survive; a null
// BSTR becomes "".
std::string utf8(BSTR text) { return text ? zem::asf::toUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

std::string errorDescription() {
    // GetErrorInfo takes the error object away from the thread, so a second call without a new
    // error returns "".
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return "";
    Bstr description;
    info->GetDescription(description.put());
    return description.ToUtf8();
}

ComPtr<IWMMetadataEditor> openRuntimeEditor(const fs::path& file) {
    ComPtr<IWMMetadataEditor> editor;
    auto create = runtimeFactory();
    if (!create || FAILED(create(editor.put()))) return {};
    if (FAILED(editor->Open(zem::asf::fromUtf8(file.string()).c_str()))) return {};
    return editor;
}

// Accepts the null editor that a failed openRuntimeEditor returns and passes it on as a null
// interface.
ComPtr<IWMHeaderInfo3> headerInfo(IWMMetadataEditor* editor) {
    ComPtr<IWMHeaderInfo3> info;
    if (editor) editor->QueryInterface(IID_IWMHeaderInfo3, info.put_void());
    return info;
}

FileParts splitFile(const fs::path& file) {
    auto bytes = readFile(file);
    auto size = zem::asf::Header::declaredSize(bytes);
    // The declared size is checked against the file before it is used to cut the span and to find
    // where afterHeader begins.
    if (!size || *size > bytes.size()) throw std::runtime_error("no ASF header in " + file.string());
    auto header = zem::asf::Header::parse(std::span(bytes).first(size_t(*size)));
    if (!header) throw std::runtime_error(header.error().message);
    return {std::move(*header), std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(*size), bytes.end())};
}

std::string decodedMd5(const fs::path& file) {
    // The digest covers decoded samples, not file bytes, so a header edit must leave it unchanged.
    // The first 32 characters are the digest; md5sum prints a file name after it.
    return run("ffmpeg -v error -i " + shellQuoted(file) + " -f s16le - 2>/dev/null | md5sum").text().substr(0, 32);
}

std::map<std::string, std::vector<std::string>> mutagenTags(const fs::path& file) {
    auto tags = zem::support::mutagenTags(file);
    EXPECT_TRUE(tags) << "mutagen cannot read " << file;
    return tags.value_or(zem::support::TagValues{});
}

void mutagenWrite(const fs::path& file, const std::map<std::string, std::vector<std::string>>& tags) {
    ASSERT_TRUE(zem::support::mutagenWrite(file, tags)) << "mutagen cannot write " << file;
}

Model modelOf(IAudioFileWMAInformation3* editor) {
    Model model;
    using Getter = HRESULT (STDMETHODCALLTYPE IAudioFileWMAInformation3::*)(BSTR*);
    static constexpr Getter kTexts[] = {
        &IAudioFileWMAInformation3::get_Title,     &IAudioFileWMAInformation3::get_Artist,
        &IAudioFileWMAInformation3::get_Album,     &IAudioFileWMAInformation3::get_Comments,
        &IAudioFileWMAInformation3::get_Copyright, &IAudioFileWMAInformation3::get_Genre,
        &IAudioFileWMAInformation3::get_URL,       &IAudioFileWMAInformation3::get_EncodedBy,
        &IAudioFileWMAInformation3::get_Composer,  &IAudioFileWMAInformation3::get_OriginalArtist,
    };
    for (Getter get : kTexts) {
        Bstr value;
        (editor->*get)(value.put());
        model.tags.push_back(value.ToUtf8());
    }
    editor->get_Year(&model.year);
    editor->get_Track(&model.track);
    // Markers and scripts are read through the editor's current-item number, which counts from 1.
    // It is saved first and put back after each loop, so taking a snapshot does not move the
    // host's selection.
    LONG count = 0, current = 0;
    editor->get_MarkerCount(&count);
    editor->get_MarkerNum(&current);
    for (LONG i = 1; i <= count; ++i) {
        editor->put_MarkerNum(i);
        Bstr name;
        LONG time = 0;
        editor->get_MarkerName(name.put());
        editor->get_MarkerTime(&time);
        model.markers.emplace_back(name.ToUtf8(), time);
    }
    editor->put_MarkerNum(current);
    editor->get_ScriptCount(&count);
    editor->get_ScriptNum(&current);
    for (LONG i = 1; i <= count; ++i) {
        editor->put_ScriptNum(i);
        Bstr type, command;
        LONG time = 0;
        editor->get_ScriptType(type.put());
        editor->get_ScriptCommand(command.put());
        editor->get_ScriptTime(&time);
        model.scripts.emplace_back(type.ToUtf8(), command.ToUtf8(), time);
    }
    editor->put_ScriptNum(current);
    return model;
}

void printTo(const Model& model, std::ostream* os) {
    *os << "{tags:";
    for (auto& t : model.tags) *os << " [" << t << "]";
    *os << " year " << model.year << " track " << model.track << " markers:";
    for (auto& [n, t] : model.markers) *os << " " << t << "=" << n;
    *os << " scripts:";
    for (auto& [ty, c, t] : model.scripts) *os << " " << t << "=" << ty << ":" << c;
    *os << "}";
}

}  // namespace editortest
