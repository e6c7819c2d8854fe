// The files a user names on the command line, as zemwma sees them before and
// after the component works on them: what kind of file a path is, whether an
// output would overwrite an input, and the reason the host can tell when the
// component's call on a file failed.
#pragma once

#include <string>

namespace zemwma {

// HostError when `path` exists and is not a regular file (or a link to one):
// "X is a directory, not a file", "X is a FIFO (named pipe), not a file", ... A
// FIFO is never opened, so it cannot stop the run. A missing or unreadable file
// is left to the component, whose failure WhyUnreadable then explains.
void RefuseSpecialInput(const std::string& path);

// HostError when `path` exists and is not a regular file (a directory, a FIFO, a
// device): an output is written to a new file and renamed over the target.
void RequireOutputTarget(const std::string& path);

// UsageError when `output` names the same file as `input`, through any path,
// hard link or symbolic link. Nothing has been opened for writing yet.
void RefuseOutputOverInput(const std::string& input, const std::string& output);

// Why the component may have failed to read `path`, as far as the host can tell
// from the file itself: the errno of opening it, "the file is empty", "not an
// ASF file (...)". Empty when the file opens and begins as an ASF file does.
std::string WhyUnreadable(const std::string& path);

// Why writing `path` (a new file, or a change of an existing one) may have failed:
// its folder is missing or not writable, the file is read-only, its file system
// has no space left. Empty when none of these holds.
std::string WhyUnwritable(const std::string& path);

// The name to hand the tag object for `path`: its interface takes file names in the system's
// code page. `path` itself where the code page spells it; on Windows else the file's short
// name; HostError when it has none.
std::string NameInCodePage(const std::string& path);

// Whether `path` names anything.
bool FileExists(const std::string& path);

// "what: reason", or `what` alone when the reason is empty.
std::string WithReason(const std::string& what, const std::string& reason);

// "cannot read PATH: <reason>" for an audio input that libsndfile did not open: the system's reason
// when the file cannot be read at all, else libsndfile's.
std::string CannotRead(const std::string& path);

}  // namespace zemwma
