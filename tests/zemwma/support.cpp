/*
 * Runs zemwma, ffmpeg and ffprobe through the system shell and turns their exit status and output
 * into plain values for the tests. Paths pass through quote before they join a command line, but
 * argument strings go in as written, so a caller must quote the paths inside them. Output is
 * captured by redirecting it to a file next to the folder or file in question, which is read back
 * and then removed.
 */
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zemwma::test {

Folder::Folder() {
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "zemwma-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under the temporary directory");
    path_ = pattern;
}

Folder::~Folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> Folder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string quote(const fs::path& path) {
    std::string text = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    // system returns a wait status, not an exit code: exit 3 arrives as 768 and is unpacked to 3.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

Outcome zemwma(const fs::path& folder, const std::string& args, const std::string& prefix) {
    const char* bin = std::getenv("ZEMWMA_BIN");
    const fs::path program = fs::path(bin && *bin ? bin : ".") / "zemwma";
    // The captured output lives beside the folder, so that a listing of the folder sees only zemwma's files.
    const std::string out = folder.string() + ".out", err = folder.string() + ".err";
    Outcome run;
    run.status = shell("cd " + quote(folder) + " && " + prefix + " " + quote(program) + " " + args + " >" + quote(out) +
                       " 2>" + quote(err) + " </dev/null");
    run.out = readText(out);
    run.err = readText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

bool ffmpeg(const std::string& args, const fs::path& out) {
    return shell("ffmpeg -nostdin -v error -y " + args + " " + quote(out)) == 0;
}

std::string probe(const fs::path& file, const std::string& entry) {
    const fs::path answer = file.string() + ".probe";
    shell("ffprobe -v error -select_streams a:0 -show_entries " + entry + " -of default=nw=1:nk=1 " + quote(file) +
          " >" + quote(answer) + " 2>/dev/null");
    std::string text = readText(answer);
    std::remove(answer.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink()) files[entry.path().filename().string()] = readText(entry.path());
    return files;
}

}  // namespace zemwma::test
