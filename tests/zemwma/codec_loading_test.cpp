// The codec libraries are mapped only when something is decoded or encoded: reading tags or a
// file's AudioInfo runs without them, and without the codec module such work still runs while a
// decode fails with its reason.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support.h"

namespace zemwma::test {
namespace {

class CodecLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources_ = new Folder;
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2 -c:a wmav2 -b:a 128k", *sources_ / "a.wma"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=22050 -ac 1 -c:a wmav1 -b:a 32k", *sources_ / "b.wma"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2", *sources_ / "c.wav"));
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }
    static Folder* sources_;
    Folder dir_;
};

Folder* CodecLoading::sources_ = nullptr;

// The loader names every shared object it maps on standard error.
bool mapsCodecLibrary(const Outcome& run) { return run.err.find("libavcodec.so") != std::string::npos; }

TEST_F(CodecLoading, OnlyDecodingAndEncodingMapTheCodecLibraries) {
    const struct {
        std::string args;
        bool codecs;
    } cases[] = {
        {"tags " + quote(*sources_ / "a.wma"), false},
        {"info " + quote(*sources_ / "a.wma"), false},
        {"info --json " + quote(*sources_ / "b.wma"), false},
        {"decode " + quote(*sources_ / "a.wma") + " a.wav", true},
        {"encode " + quote(*sources_ / "c.wav") + " c.wma", true},
    };
    for (const auto& c : cases) {
        const Outcome run = zemwma(dir_.path(), c.args, "LD_DEBUG=files");
        EXPECT_EQ(run.status, 0) << c.args << "\n" << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
        EXPECT_EQ(mapsCodecLibrary(run), c.codecs) << c.args;
    }
}

TEST_F(CodecLoading, WithoutTheCodecModuleHeadersAreReadAndDecodingFailsWithItsReason) {
    const char* bin = std::getenv("ZEMWMA_BIN");
    ASSERT_TRUE(bin && *bin);
    const fs::path copy = dir_ / "bin";
    fs::create_directory(copy);
    for (const auto& entry : fs::directory_iterator(bin))
        if (entry.is_regular_file() && entry.path().filename() != "zemcodec.so")
            fs::copy_file(entry.path(), copy / entry.path().filename());
    // A registry of its own: the modules of the copy are registered in it.
    const std::string prefix = "ZEMWMA_BIN= ZEM_REGISTRY_FILE=" + quote(dir_ / "registry.reg") + " " + quote(copy / "zemwma");
    auto run = [&](const std::string& args) {
        Outcome o;
        const fs::path out = dir_ / "run.out", err = dir_ / "run.err";
        o.status = shell("cd " + quote(dir_.path()) + " && " + prefix + " " + args + " >" + quote(out) + " 2>" +
                         quote(err) + " </dev/null");
        o.out = readText(out);
        o.err = readText(err);
        return o;
    };
    const Outcome info = run("info " + quote(*sources_ / "a.wma"));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("44100"), std::string::npos) << info.out;
    const Outcome decode = run("decode " + quote(*sources_ / "a.wma") + " a.wav");
    EXPECT_NE(decode.status, 0);
    EXPECT_NE(decode.err.find("ReadFile"), std::string::npos) << decode.err;
    EXPECT_FALSE(fs::exists(dir_ / "a.wav"));
    const Outcome encode = run("encode " + quote(*sources_ / "c.wav") + " c.wma");
    EXPECT_NE(encode.status, 0);
    EXPECT_FALSE(fs::exists(dir_ / "c.wma"));
}

}  // namespace
}  // namespace zemwma::test
