// What the zemwma tests share: a folder of their own, zemwma run in it with its
// standard output, standard error and exit status, and files made by ffmpeg.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zemwma::test {

namespace fs = std::filesystem;

// A new folder under the temporary directory, removed with everything in it.
class Folder {
public:
    Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // The names of its entries, sorted (hidden ones too).
    std::vector<std::string> entries() const;

private:
    fs::path path_;
};

struct Outcome {
    int status = -1;  // the exit status; -1 when killed
    std::string out, err;
};

// `sh -c "cd FOLDER && PREFIX zemwma ARGS"`; PREFIX may set limits or the environment.
Outcome zemwma(const fs::path& folder, const std::string& args, const std::string& prefix = "");
// A shell command's exit status.
int shell(const std::string& command);
std::string quote(const fs::path& path);

// `ffmpeg -v error -y ARGS OUT`; false when ffmpeg fails.
bool ffmpeg(const std::string& args, const fs::path& out);
std::string readText(const fs::path& file);
void writeText(const fs::path& file, const std::string& text);
// What ffprobe says of one entry of the first stream ("stream=codec_name"), or "".
std::string probe(const fs::path& file, const std::string& entry);

// Every regular file of a folder (not following links) with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder);

}  // namespace zemwma::test
