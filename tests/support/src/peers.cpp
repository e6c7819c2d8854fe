/*
 * Drives ffmpeg, ffprobe and Python's mutagen as command lines and turns what they print into
 * values the tests can compare. File names pass through shell quoting, while args, format and
 * entries go in as given, so callers quote those themselves. Failure shows in different ways:
 * making and decoding files fail the test, the ffprobe readers give empty or null values, and the
 * mutagen helpers return nothing or false.
 */
#include "support/peers.h"

#include "support/ffprobe_json.h"

#include <gtest/gtest.h>

namespace zem::support {
namespace fs = std::filesystem;

namespace {
// mutagen runs under the system's Python, where the package is installed.
const char* const kPython = "/usr/bin/python3";
}  // namespace

// The name alone decides whether ffmpeg runs, so a name must stand for one set of arguments: a
// second call with other args returns the first file.
fs::path makeWithFfmpeg(const std::string& name, const std::string& args) {
    const fs::path out = scratchDir() / name;
    if (!fs::exists(out)) {
        const CommandResult made = run("ffmpeg -v error -nostdin -y " + args + " " + shellQuoted(out));
        EXPECT_EQ(made.status, 0) << "ffmpeg " << args;
    }
    return out;
}

std::vector<uint8_t> ffmpegPcm(const fs::path& file, const std::string& format) {
    return runChecked("ffmpeg -v error -nostdin -i " + shellQuoted(file) + " -f " + format + " -");
}

std::string ffprobeEntries(const fs::path& file, const std::string& entries) {
    std::string text =
        run("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 " + shellQuoted(file)).text();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

nlohmann::json ffprobeFormat(const fs::path& file) {
    const CommandResult result =
        run("ffprobe -v error -show_format -show_chapters -of json " + shellQuoted(file) + " 2>/dev/null");
    if (result.status != 0) return nullptr;
    // With exceptions off, text that is not JSON yields a discarded value instead of a throw.
    return nlohmann::json::parse(result.out, nullptr, false);
}

namespace {
// valueText is a Python expression over v, pasted into the script: str(v) lists plain values. A
// script that raises exits non-zero and gives nothing; output that is not a JSON object gives an
// empty map.
std::optional<TagValues> mutagenTagList(const fs::path& file, const std::string& valueText) {
    const std::string script =
        "import sys, json, mutagen.asf\n"
        "f = mutagen.asf.ASF(sys.argv[1])\n"
        "print(json.dumps({k: [" + valueText + " for v in vs] for k, vs in f.tags.items()}))\n";
    const CommandResult result = run(std::string(kPython) + " -c " + shellQuoted(script) + " " + shellQuoted(file));
    if (result.status != 0) return std::nullopt;
    TagValues tags;
    auto parsed = nlohmann::json::parse(result.out, nullptr, false);
    if (parsed.is_object())
        for (auto& item : parsed.items()) tags[item.key()] = item.value().get<std::vector<std::string>>();
    return tags;
}
}  // namespace

std::optional<TagValues> mutagenTags(const fs::path& file) { return mutagenTagList(file, "str(v)"); }

std::optional<TagValues> mutagenTypedTags(const fs::path& file) {
    return mutagenTagList(file, "type(v).__name__ + ':' + str(v)");
}

// Splitting at the first colon keeps later ones, so str:a:b writes a:b. An unknown type raises
// before the save, leaving the file as it was and the result false.
bool mutagenWrite(const fs::path& file, const TagValues& tags) {
    const std::string script =
        "import sys, json, mutagen.asf as a\n"
        "f = a.ASF(sys.argv[1])\n"
        "make = {'str': a.ASFUnicodeAttribute, 'dword': lambda v: a.ASFDWordAttribute(int(v)),\n"
        "        'qword': lambda v: a.ASFQWordAttribute(int(v)), 'word': lambda v: a.ASFWordAttribute(int(v)),\n"
        "        'bool': lambda v: a.ASFBoolAttribute(v == 'true')}\n"
        "for name, values in json.loads(sys.argv[2]).items():\n"
        "    f.tags[name] = [make[v.split(':', 1)[0]](v.split(':', 1)[1]) for v in values]\n"
        "f.save()\n";
    const nlohmann::json request = tags;
    return run(std::string(kPython) + " -c " + shellQuoted(script) + " " + shellQuoted(file) + " " +
               shellQuoted(request.dump()))
               .status == 0;
}

}  // namespace zem::support
