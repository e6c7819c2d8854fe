// zemwma run wrong: each refusal ends with 1 (a failed job) or 2 (a command line
// that cannot run), says why in one short line after "zemwma: ", and leaves
// every file of the folder as it was, with nothing new beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace zemwma::test {
namespace {

// One folder serves every case of the table: it is filled once, before the first test, and reached
// through a static pointer. Sharing it depends on the rule under test, since a run that changed a
// file would also change the input of the cases after it. Commands name files relative to this
// folder, so messages can be matched against short names.
class BadInvocation : public ::testing::Test {
protected:
    // The steps build on each other: in.wav is encoded into song.wma, which is then copied and
    // linked. An ASSERT that fails here leaves the function at once, so the files after it are not
    // made.
    static void SetUpTestSuite() {
        folder_ = new Folder;
        const Folder& f = *folder_;
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2", f / "in.wav"));
        ASSERT_EQ(zemwma(f.path(), "encode in.wav song.wma").status, 0);
        // A copy is a file of its own, so using it as the output beside song.wma does not count as
        // writing over the input. It stands for a target that already holds good data, which a
        // refused encode must keep, and for a plain file where demo wants a folder.
        fs::copy_file(f / "song.wma", f / "existing.wma");
        // The format is forced because ffmpeg would otherwise choose it from the .wma ending. The
        // result is real audio under the wrong name, so a refusal has to come from the content.
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=d=1 -c:a libmp3lame -f mp3", f / "mp3.wma"));
        // A WAV file that holds no frames: the 44-byte header alone.
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                          16,  0,   0,   0,   1,  0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                          4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
        // The length is passed because the header holds zero bytes: built from the pointer alone,
        // the string would stop after five bytes, at the first zero of the size 36 (44 less the 8
        // bytes before the count starts).
        writeText(f / "empty.wav", std::string(reinterpret_cast<const char*>(header), sizeof header));
        // A profile the encoder cannot make: WMA 9 Professional.
        writeText(f / "odd.prx",
                  "<profile version=\"589824\" storageformat=\"1\" name=\"WMA 9 Pro 128 kbps\" description=\"\">"
                  "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
                  "streamname=\"Audio Stream\" inputname=\"Audio\" bitrate=\"128000\" bufferwindow=\"-1\" "
                  "reliabletransport=\"0\" decodercomplexity=\"\" rfc1766langid=\"en-us\">"
                  "<wmmediatype subtype=\"{00000162-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\" "
                  "btemporalcompression=\"0\" lsamplesize=\"5945\">"
                  "<waveformatex wFormatTag=\"354\" nChannels=\"2\" nSamplesPerSec=\"44100\" nAvgBytesPerSec=\"16000\" "
                  "nBlockAlign=\"5945\" wBitsPerSample=\"16\" codecdata=\"1000030000000000000000000000E0000000\"/>"
                  "</wmmediatype></streamconfig></profile>");
        // This and text.wma are refused with the same code, 0x80040303, so only the reason after
        // it tells an empty file from one of another format.
        writeText(f / "empty.wma", "");
        writeText(f / "text.wma", "just some text, not a media file\n");
        fs::create_directory(f / "folder.wma");
        // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait
        // forever. The cases that name it pass only if zemwma looks at the file's type first.
        ASSERT_EQ(::mkfifo((f / "fifo.wma").c_str(), 0600), 0);
        // The target is relative and is resolved from the folder that holds the link, so it works
        // wherever that folder lies.
        fs::create_symlink("song.wma", f / "link-to-song.wma");
        fs::create_symlink("in.wav", f / "link-to-in.wav");
        // A hard link has no target path to follow. Only the identity of the file itself, such as
        // device and inode, shows that both names mean song.wma.
        fs::create_hard_link(f / "song.wma", f / "hard-song.wma");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static Folder* folder_;
};

Folder* BadInvocation::folder_ = nullptr;

struct BadCase {
    // Quotes inside the text group words into one argument, as in 'windows media audio', and ''
    // passes an empty one.
    const char* args;
    int status;
    std::vector<std::string> says;  // in standard error, in this order
};

// Expected texts stop short where the rest may vary: "numbered 0 to " leaves out the last profile
// number, and "SetFormat: 0x" the exact code. Cases may stand in any order, as each must leave the
// folder as it found it. An output name such as out.wma must not exist beforehand, so that a stray
// file shows up in the listing.
const BadCase kBadCases[] = {
    // Output over input, by the same name, another path, a symbolic and a hard link.
    {"decode song.wma song.wma", 2, {"the output song.wma is the input song.wma"}},
    {"decode song.wma ./song.wma", 2, {"is the input", "the same file by another name"}},
    {"decode song.wma link-to-song.wma", 2, {"is the input"}},
    {"decode song.wma hard-song.wma", 2, {"is the input"}},
    {"encode in.wav in.wav", 2, {"the output in.wav is the input in.wav"}},
    {"encode in.wav link-to-in.wav", 2, {"is the input"}},
    // Inputs that are no file, or no ASF file.
    {"info missing.wma", 1, {"OpenFile missing.wma: 0x80040303 (File access error.)", ": No such file or directory"}},
    {"info folder.wma", 1, {"folder.wma is a directory, not a file"}},
    {"info fifo.wma", 1, {"fifo.wma is a FIFO (named pipe), not a file"}},
    {"tags fifo.wma", 1, {"fifo.wma is a FIFO (named pipe), not a file"}},
    {"decode fifo.wma out.wav", 1, {"FIFO"}},
    {"info /dev/null", 1, {"/dev/null is a character device, not a file"}},
    {"info empty.wma", 1, {"0x80040303", ": the file is empty"}},
    {"info text.wma", 1, {"0x80040303", ": not an ASF file"}},
    {"info mp3.wma", 1, {"0x80040303", ": not an ASF file"}},
    {"tags text.wma", 1, {"GetAudioInformation text.wma", ": not an ASF file"}},
    {"typelib song.wma", 1, {"LoadTypeLib song.wma: 0x80028019", ": not a type library"}},
    {"typelib missing.tlb", 1, {"No such file or directory"}},
    {"encode missing.wav out.wma", 1, {"cannot read missing.wav: No such file or directory"}},
    {"encode empty.wav existing.wma", 1, {"empty.wav holds no audio frames"}},
    {"encode empty.wav new.wma", 1, {"empty.wav holds no audio frames"}},
    // Outputs that cannot be.
    {"encode in.wav no/such/folder/out.wma", 1, {"CreateFile no/such/folder/out.wma: 0x", "No such file or directory"}},
    {"encode in.wav folder.wma", 1, {"folder.wma is a directory; the output must be a file"}},
    {"decode song.wma out.mp3", 2, {"out.mp3: decode writes .wav, .flac or .ogg files"}},
    {"decode song.wma no/such/folder/out.wav", 1, {"No such file or directory"}},
    {"demo --out existing.wma", 1, {"--out existing.wma: cannot make the folder"}},
    // Profiles.
    {"encode in.wav out.wma --profile 999", 2, {"--profile 999: the stock profiles are numbered 0 to "}},
    {"encode in.wav out.wma --profile 'windows media audio'", 2, {"the start of ", "give more of the name or its number"}},
    {"encode in.wav out.wma --profile 'no such profile'", 2, {"no stock profile has that number or name"}},
    {"encode in.wav out.wma --profile odd.prx", 1,
     {"SetFormat: 0x", "The profile cannot be used: stream 1 is WMA 9 Professional, which this encoder cannot make"}},
    {"profiles --file missing.prx", 1, {"missing.prx: No such file or directory"}},
    // Arguments.
    {"tags song.wma --add-marker -5:x", 2, {"--add-marker -5:x: a marker's time must be >= 0 ms"}},
    {"tags song.wma --add-script -1:URL:x", 2, {"a script command's time must be >= 0 ms"}},
    {"tags song.wma --set Nope=1", 2, {"--set: no tag named \"Nope\""}},
    {"tags song.wma --set Year=soon", 2, {"is not a whole number"}},
    {"decode song.wma out.wav --frames -1", 2, {"--frames -1: must be 0 or more"}},
    {"decode song.wma out.wav --block 0", 2, {"--block"}},
    {"decode", 2, {"FILE is required"}},
    {"info song.wma --no-such-option", 2, {"--no-such-option"}},
    {"no-such-command", 2, {"no-such-command"}},
    {"frobnicate", 2, {"unknown command 'frobnicate'; the commands are register, "}},
    {"help", 2, {"unknown command 'help'"}},
    // Nothing to do is no success.
    {"decode song.wma out.wav --start-ms 999999", 1,
     {"nothing decoded: --start-ms 999999 is at or beyond the end of song.wma, which lasts "}},
    {"decode song.wma - --start-sample 99999999", 1, {"nothing decoded: --start-sample 99999999 is at or beyond"}},
    {"decode song.wma out.wav --start-ms -5", 2, {"--start-ms -5: must be 0 or more"}},
    {"decode song.wma out.wav --start-sample -1", 2, {"--start-sample -1: must be 0 or more"}},
    {"decode song.wma out.wav --start-ms soon", 2, {"--start-ms"}},
    {"encode in.wav out.mp3", 2, {"out.mp3: encode writes WMA files, named .wma or .asf"}},
    {"encode in.wav out.wma --profile ''", 2, {"--profile: an empty value"}},
    {"tags song.wma --add-marker 99999999:far", 1, {"99999999 ms is beyond the end of song.wma, which lasts "}},
    {"broadcast --duration 0", 2, {"--duration: must be a number of seconds above 0"}},
    {"broadcast missing.wav", 1, {"cannot read missing.wav: No such file or directory"}},
};

// The checks are EXPECTs, so one wrong message does not hide the results of the cases after it.
TEST_F(BadInvocation, SaysWhyAndChangesNothing) {
    const Folder& f = *folder_;
    for (const BadCase& c : kBadCases) {
        // All cases fail on the same source lines, so the trace is what tells which command line
        // was run.
        SCOPED_TRACE(c.args);
        // Both snapshots are taken anew for each case, so a change is reported against the run
        // that made it and not against all later ones.
        const auto before = contents(f.path());
        const auto listed = f.entries();
        const Outcome run = zemwma(f.path(), c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // or npos.
        EXPECT_EQ(run.err.rfind("zemwma: ", 0), 0u) << run.err;
        // The first newline must also be the last character: "zemwma: x\n" has size 10 and its
        // newline at 9. A second line or a missing newline fails. With empty output both sides are
        // npos, and it is the prefix check above that fails.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_LT(run.err.size(), 240u) << run.err;
        size_t at = 0;
        for (const std::string& part : c.says) {
            // Each search begins where the previous match ended, which enforces the order: ": the
            // file is empty" counts only after "0x80040303". When a part is missing, the position
            // stays put and the remaining parts are still checked.
            const size_t found = run.err.find(part, at);
            EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in " << run.err;
            if (found != std::string::npos) at = found + part.size();
        }
        EXPECT_EQ(contents(f.path()), before);
        EXPECT_EQ(f.entries(), listed);
    }
}

}  // namespace
}  // namespace zemwma::test
