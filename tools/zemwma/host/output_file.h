// A file zemwma writes whole or not at all. The bytes go to a new file beside the
// target, with a name nobody can guess, created exclusively and never through a
// link, with the mode the umask leaves. Commit() makes it durable and renames it
// over the target; without Commit() the new file is removed and the target is
// as it was. Two runs into one target each write their own file: the last
// rename wins with a whole file.
//
// A target that is a symbolic link is written through, as a user who made the
// link expects: the file the link points to is replaced, the link stays.
#pragma once

#include <string>

namespace zemwma {

class OutputFile {
public:
    // HostError when the new file cannot be made (the folder is missing, read-only, ...).
    explicit OutputFile(const std::string& target);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int Descriptor() const { return fd_; }
    const std::string& Target() const { return target_; }
    // The file that Commit replaces: the target, or the end of its chain of links.
    const std::string& Replaced() const { return replaced_; }

    // HostError when the data cannot be made durable or the rename fails; the target is then untouched.
    void Commit();

private:
    std::string target_;
    std::string replaced_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace zemwma
