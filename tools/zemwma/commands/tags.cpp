// zemwma tags FILE [--json] [--set NAME=VALUE]... [--clear-markers] [--add-marker MS:NAME]...
//                  [--clear-scripts] [--add-script MS:TYPE:COMMAND]...
// Shows a file's tags, markers and script commands, or changes them, through
// AudioFileWMAInformation3 only.
#include "commands/tags.h"

#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/bstr.h"
#include "atl/comptr.h"
#include "commands/commands.h"
#include "host/component_objects.h"
#include "host/edit_lock.h"
#include "host/files.h"
#include "host/host_error.h"
#include "host/modules.h"
#include "host/text.h"

namespace zemwma {

namespace {

// Shows or changes a file's tags, markers and script commands through one editor object, which
// holds the whole model between load and write. A run checks its arguments, takes a lock if it
// will change anything, loads the model, applies the changes, writes it back, loads it again and
// prints it. The two tag tables drive the checks, the changes and both forms of output, so their
// names are also the --set names and the JSON keys. AddTagsAsJson builds the same model without a
// lock. The ProgID has 39 characters, the longest a ProgID may be.
constexpr OLECHAR kEditorProgId[] = OLESTR("ZemAudioFileWMA3.AudioFileWMAInformatio");
// How long a change waits for another run changing the same file.
constexpr std::chrono::milliseconds kEditLockWait{30'000};

using Editor = IAudioFileWMAInformation3;

// Ties a tag's name to the getter and setter of the editor that carry it, as member pointers, so
// one loop can serve every text tag.
struct TextTag {
    const char* name;
    HRESULT (STDMETHODCALLTYPE Editor::*get)(BSTR*);
    HRESULT (STDMETHODCALLTYPE Editor::*put)(BSTR);
};
// The order here is the order of the JSON keys and of the printed lines. A new entry is read, set
// and printed without further code, but the help texts in Configure name the tags and their number
// by hand.
constexpr TextTag kTextTags[] = {
    {"Title", &Editor::get_Title, &Editor::put_Title},
    {"Artist", &Editor::get_Artist, &Editor::put_Artist},
    {"Album", &Editor::get_Album, &Editor::put_Album},
    {"Comments", &Editor::get_Comments, &Editor::put_Comments},
    {"Copyright", &Editor::get_Copyright, &Editor::put_Copyright},
    {"Genre", &Editor::get_Genre, &Editor::put_Genre},
    {"URL", &Editor::get_URL, &Editor::put_URL},
    {"EncodedBy", &Editor::get_EncodedBy, &Editor::put_EncodedBy},
    {"Composer", &Editor::get_Composer, &Editor::put_Composer},
    {"OriginalArtist", &Editor::get_OriginalArtist, &Editor::put_OriginalArtist},
};

// The same as TextTag for tags held as a LONG; kept apart because the member pointers have other
// types, and because a --set value must pass ParseLong first.
struct NumberTag {
    const char* name;
    HRESULT (STDMETHODCALLTYPE Editor::*get)(LONG*);
    HRESULT (STDMETHODCALLTYPE Editor::*put)(LONG);
};
constexpr NumberTag kNumberTags[] = {
    {"Year", &Editor::get_Year, &Editor::put_Year},
    {"Track", &Editor::get_Track, &Editor::put_Track},
};

// The modules are registered first because the object is looked up by its ProgID, which needs the
// registration.
zem::atl::ComPtr<Editor> CreateEditor() {
    EnsureModulesRegistered();
    return CreateComponentObject<Editor>(kEditorProgId, IID_IAudioFileWMAInformation3);
}

// The file's length in milliseconds as the file object reads it, or nothing when it cannot open the
// file for reading (a header whose data is damaged still takes tags).
std::optional<int64_t> DurationMs(const std::string& file) {
    // Each failure up to the opening of the file gives nothing instead of an error, since the
    // length serves only to check new markers. The registration is not ensured here: Run has
    // called CreateEditor before this.
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kFileProgId, &clsid))) return std::nullopt;
    zem::atl::ComPtr<IAudioFileWMA3> reader;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMA3, reader.put_void())) ||
        FAILED(reader->OpenFile(zem::atl::Bstr(file).get())))
        return std::nullopt;
    std::optional<int64_t> duration;
    zem::atl::ComPtr<IAudioInfo> info;
    VARIANT value;
    VariantInit(&value);
    // The duration may come in a narrower integer type (info.cpp handles VT_I4 beside a 64-bit
    // value), so it is converted in place to VT_I8 before llVal is read. Any failure in the chain
    // leaves the duration unset.
    if (SUCCEEDED(reader->get_AudioInfo(info.put())) && info && SUCCEEDED(info->get_Duration(&value)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I8)))
        duration = value.llVal;
    VariantClear(&value);
    // Closed before returning, so that this reader does not hold the file when Run later writes
    // it.
    reader->CloseFile();
    return duration;
}

// Calls the getter through its member pointer; `what` names the property in the error if the call
// fails.
std::string TextOf(Editor* editor, HRESULT (STDMETHODCALLTYPE Editor::*get)(BSTR*), const std::string& what) {
    zem::atl::Bstr value;
    ThrowIfFailed((editor->*get)(value.put()), what);
    return value.ToUtf8();
}

LONG NumberOf(Editor* editor, HRESULT (STDMETHODCALLTYPE Editor::*get)(LONG*), const std::string& what) {
    LONG value = 0;
    ThrowIfFailed((editor->*get)(&value), what);
    return value;
}

// The whole model; the current marker and script numbers are put back afterwards.
nlohmann::ordered_json ModelAsJson(Editor* editor) {
    // An ordered_json keeps its keys as inserted: text tags, number tags, Markers, Scripts.
    nlohmann::ordered_json out;
    for (const TextTag& tag : kTextTags) out[tag.name] = TextOf(editor, tag.get, tag.name);
    for (const NumberTag& tag : kNumberTags) out[tag.name] = NumberOf(editor, tag.get, tag.name);

    nlohmann::ordered_json markers = nlohmann::ordered_json::array();
    const LONG markerCount = NumberOf(editor, &Editor::get_MarkerCount, "MarkerCount");
    const LONG markerNum = NumberOf(editor, &Editor::get_MarkerNum, "MarkerNum");
    // Markers count from 1, so the last is markerCount itself. MarkerTime and MarkerName answer
    // for the marker whose number was put last, which is why the number goes first.
    for (LONG i = 1; i <= markerCount; ++i) {
        ThrowIfFailed(editor->put_MarkerNum(i), "MarkerNum");
        nlohmann::ordered_json marker;
        marker["Time"] = NumberOf(editor, &Editor::get_MarkerTime, "MarkerTime");
        marker["Name"] = TextOf(editor, &Editor::get_MarkerName, "MarkerName");
        markers.push_back(std::move(marker));
    }
    // With no markers the loop has moved nothing, and there is no marker whose number could be put
    // back.
    if (markerCount > 0) ThrowIfFailed(editor->put_MarkerNum(markerNum), "MarkerNum");
    out["Markers"] = std::move(markers);

    nlohmann::ordered_json scripts = nlohmann::ordered_json::array();
    const LONG scriptCount = NumberOf(editor, &Editor::get_ScriptCount, "ScriptCount");
    const LONG scriptNum = NumberOf(editor, &Editor::get_ScriptNum, "ScriptNum");
    // Scripts go the same way as markers, with a current number of their own that also counts from
    // 1.
    for (LONG i = 1; i <= scriptCount; ++i) {
        ThrowIfFailed(editor->put_ScriptNum(i), "ScriptNum");
        nlohmann::ordered_json script;
        script["Time"] = NumberOf(editor, &Editor::get_ScriptTime, "ScriptTime");
        script["Type"] = TextOf(editor, &Editor::get_ScriptType, "ScriptType");
        script["Command"] = TextOf(editor, &Editor::get_ScriptCommand, "ScriptCommand");
        scripts.push_back(std::move(script));
    }
    if (scriptCount > 0) ThrowIfFailed(editor->put_ScriptNum(scriptNum), "ScriptNum");
    out["Scripts"] = std::move(scripts);
    return out;
}

// Takes the whole text or nothing: from_chars skips no spaces and accepts no plus sign, and `stop
// != end` refuses a tail, as in "12x". Parsing into a long long lets the range check see values
// just outside 32 bits: 2147483648 parses, then fails against INT32_MAX. An empty text is an error
// too.
LONG ParseLong(const std::string& text, const std::string& what) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < INT32_MIN || value > INT32_MAX)
        throw UsageError(what + ": \"" + text + "\" is not a whole number of 32 bits");
    return static_cast<LONG>(value);
}

// "MS:REST" split at the first colon; MS is a time from the start, so never negative.
std::pair<LONG, std::string> TimeAndRest(const std::string& text, const std::string& what, const char* timeOf) {
    // Only the first colon counts, so the rest may hold more: "1500:Part 1: Intro" gives 1500 and
    // "Part 1: Intro". ":Intro" fails in ParseLong for its empty number, while "1500:" passes with
    // an empty rest.
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw UsageError(what + ": \"" + text + "\" has no MS: in front");
    const LONG time = ParseLong(text.substr(0, colon), what);
    if (time < 0) throw UsageError(what + " " + text + ": " + timeOf + " time must be >= 0 ms");
    return {time, text.substr(colon + 1)};
}

// Run is the whole sequence; the private methods are its steps and rely on its order. Apply in
// particular splits the arguments again without checking them, because CheckArguments has thrown
// on any it could not split.
class TagsCommand final : public Command {
public:
    const char* Name() const override { return "tags"; }
    const char* Summary() const override { return "Show or change a WMA file's tags, markers and script commands"; }
    void Configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "The WMA/ASF file")->required();
        sub.add_flag("--json", json_, "One JSON object: the twelve tags, Markers and Scripts");
        sub.add_option("--set", sets_,
                       "NAME=VALUE with NAME one of Title, Artist, Album, Comments, Copyright, Genre, URL, "
                       "EncodedBy, Composer, OriginalArtist, Year, Track; an empty VALUE removes the tag");
        sub.add_flag("--clear-markers", clearMarkers_, "Remove every marker");
        sub.add_option("--add-marker", markers_, "MS:NAME, a marker at MS milliseconds");
        sub.add_flag("--clear-scripts", clearScripts_, "Remove every script command");
        sub.add_option("--add-script", scripts_, "MS:TYPE:COMMAND, a script command at MS milliseconds");
    }
    int Run() override {
        // Comes before the lock and the editor, so a mistyped option costs no wait and touches no
        // file.
        CheckArguments();
        RefuseSpecialInput(file_);
        const bool changes = !sets_.empty() || clearMarkers_ || clearScripts_ || !markers_.empty() || !scripts_.empty();
        // Held from the read to the end of the write: the model is written back whole.
        std::optional<EditLock> lock;
        // Without changes the optional stays empty and a plain display never waits for another
        // run. When filled, it lives until Run returns, past the read-back.
        if (changes) lock.emplace(file_, kEditLockWait);
        auto editor = CreateEditor();
        const zem::atl::Bstr name(NameInCodePage(file_));
        // Fills the editor from the file. It must come before Apply, since the write stores the
        // whole model and not just the tags that were set.
        ThrowIfFailed(editor->GetAudioInformation(name.get()), "GetAudioInformation " + file_,
                      [&] { return WhyUnreadable(file_); });
        if (changes) {
            // Still before Apply and the write, so a refused marker leaves the file as it was.
            RefuseMarkersBeyondTheEnd();
            Apply(editor.get());
            ThrowIfFailed(editor->SetAudioInformation(name.get()), "SetAudioInformation " + file_, [&] {
                // The runtime's reason (shown with the code) is the failed call's own; the guess
                // from the file only stands in for it.
                return RuntimeReason().empty() ? WhyUnwritable(file_) : std::string();
            });
            // What the file holds now, read back.
            ThrowIfFailed(editor->GetAudioInformation(name.get()), "GetAudioInformation " + file_);
        }
        // After a change this shows the model as loaded again from the file, not the values handed
        // to the editor.
        Print(ModelAsJson(editor.get()));
        return 0;
    }

private:
    // Every change asked for is one that can be made, before the file is opened.
    void CheckArguments() const {
        for (const std::string& assignment : sets_) {
            // Split at the first equals sign, so "Title=a=b" sets Title to "a=b".
            const auto equals = assignment.find('=');
            if (equals == std::string::npos) throw UsageError("--set " + assignment + ": NAME=VALUE expected");
            const std::string tag = assignment.substr(0, equals);
            const std::string value = assignment.substr(equals + 1);
            bool known = false;
            // Names are compared exactly, so "title" is not known.
            for (const TextTag& text : kTextTags) known = known || tag == text.name;
            for (const NumberTag& number : kNumberTags)
                if (tag == number.name) {
                    // The number is parsed only for its error; Apply parses it again. An empty
                    // value is let through because it removes the tag.
                    if (!value.empty()) ParseLong(value, "--set " + tag);
                    known = true;
                }
            if (!known) throw UsageError("--set: no tag named \"" + tag + "\"");
        }
        // The results are dropped: the call is made for the UsageError it throws.
        for (const std::string& marker : markers_) TimeAndRest(marker, "--add-marker", "a marker's");
        for (const std::string& script : scripts_) {
            auto [time, rest] = TimeAndRest(script, "--add-script", "a script command's");
            // The time is already cut off, so `rest` needs a colon of its own: "1500:TEXT" is
            // refused, "1500:TEXT:hello" passes.
            if (rest.find(':') == std::string::npos)
                throw UsageError("--add-script " + script + ": MS:TYPE:COMMAND expected");
        }
    }

    // A marker past the end of the audio could never be reached by a player.
    void RefuseMarkersBeyondTheEnd() const {
        // Spares opening the file a second time when there is no marker to check.
        if (markers_.empty()) return;
        const std::optional<int64_t> duration = DurationMs(file_);
        // An unknown length cannot refuse a marker, so the check is left out and the change goes
        // on.
        if (!duration) return;
        for (const std::string& marker : markers_) {
            const LONG time = TimeAndRest(marker, "--add-marker", "a marker's").first;
            // The end itself is allowed: in a file of 180000 ms a marker at 180000 passes and one
            // at 180001 is refused.
            if (time > *duration)
                throw HostError("--add-marker " + marker + ": " + std::to_string(time) + " ms is beyond the end of " +
                                file_ + ", which lasts " + std::to_string(*duration) + " ms");
        }
    }

    // Changes only the editor's model; nothing reaches the file until SetAudioInformation. The
    // order is fixed whatever the order on the command line: clearing comes before adding, so
    // --clear-markers with --add-marker replaces the old markers and keeps the new one. If a tag
    // is set twice, the last value stands.
    void Apply(Editor* editor) const {
        for (const std::string& assignment : sets_) {
            const auto equals = assignment.find('=');
            const std::string tag = assignment.substr(0, equals);
            const std::string value = assignment.substr(equals + 1);
            for (const TextTag& text : kTextTags)
                if (tag == text.name) ThrowIfFailed((editor->*text.put)(zem::atl::Bstr(value).get()), tag);
            // An empty value becomes 0, the number that stands for a removed tag, and skips
            // ParseLong, which would refuse it.
            for (const NumberTag& number : kNumberTags)
                if (tag == number.name)
                    ThrowIfFailed((editor->*number.put)(value.empty() ? 0 : ParseLong(value, "--set " + tag)), tag);
        }
        // The count is asked for again after each deletion, so the loop ends when the editor
        // itself reports no markers left; a failed deletion throws instead of looping on.
        if (clearMarkers_)
            while (NumberOf(editor, &Editor::get_MarkerCount, "MarkerCount") > 0)
                ThrowIfFailed(editor->DeleteMarker(), "DeleteMarker");
        for (const std::string& marker : markers_) {
            auto [time, markerName] = TimeAndRest(marker, "--add-marker", "a marker's");
            ThrowIfFailed(editor->InsertMarker(zem::atl::Bstr(markerName).get(), time), "InsertMarker " + marker);
        }
        if (clearScripts_)
            while (NumberOf(editor, &Editor::get_ScriptCount, "ScriptCount") > 0)
                ThrowIfFailed(editor->DeleteScript(), "DeleteScript");
        for (const std::string& script : scripts_) {
            auto [time, rest] = TimeAndRest(script, "--add-script", "a script command's");
            // The type ends at the first colon of `rest` and the command keeps any others:
            // "1500:TEXT:a:b" inserts type TEXT with command "a:b".
            const auto colon = rest.find(':');
            ThrowIfFailed(editor->InsertScript(zem::atl::Bstr(rest.substr(0, colon)).get(),
                                               zem::atl::Bstr(rest.substr(colon + 1)).get(), time),
                          "InsertScript " + script);
        }
    }

    // Expects the shape ModelAsJson builds. The model is const, and operator[] on a const JSON
    // object requires the key to exist, so a key renamed there must be renamed here too.
    void Print(const nlohmann::ordered_json& model) const {
        if (json_) {
            std::cout << model.dump() << "\n";
            return;
        }
        std::cout << file_ << "\n";
        for (const TextTag& tag : kTextTags) std::cout << "  " << tag.name << ": " << model[tag.name].get<std::string>() << "\n";
        for (const NumberTag& tag : kNumberTags) std::cout << "  " << tag.name << ": " << model[tag.name].get<LONG>() << "\n";
        for (const auto& marker : model["Markers"])
            std::cout << "  Marker " << marker["Time"].get<LONG>() << " ms: " << marker["Name"].get<std::string>() << "\n";
        for (const auto& script : model["Scripts"])
            std::cout << "  Script " << script["Time"].get<LONG>() << " ms: " << script["Type"].get<std::string>() << " "
                      << script["Command"].get<std::string>() << "\n";
    }

    std::string file_;
    bool json_ = false;
    std::vector<std::string> sets_;
    bool clearMarkers_ = false;
    std::vector<std::string> markers_;
    bool clearScripts_ = false;
    std::vector<std::string> scripts_;
};

}  // namespace

// Uses an editor of its own and takes no lock, as it only reads. It throws if the file cannot be
// read, so a caller should print after it returns, as InfoCommand does.
void AddTagsAsJson(const std::string& file, nlohmann::ordered_json& out) {
    auto editor = CreateEditor();
    ThrowIfFailed(editor->GetAudioInformation(zem::atl::Bstr(NameInCodePage(file)).get()), "GetAudioInformation " + file,
                  [&] { return WhyUnreadable(file); });
    const auto model = ModelAsJson(editor.get());
    // New keys follow those already in `out`; a key that is there already keeps its place and
    // takes the new value.
    for (const auto& item : model.items()) out[item.key()] = item.value();
}

std::unique_ptr<Command> MakeTagsCommand() { return std::make_unique<TagsCommand>(); }

}  // namespace zemwma
