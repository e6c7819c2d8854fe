// The file object's identity, fresh values, simple properties, opening and closing, and what a
// host sees when the media runtime is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "crafted_files.h"
#include "peer_files.h"
#include "sample_files.h"

namespace zem::file::test {
namespace {

// Literal values, so a changed constant in the component's own headers makes these tests fail
// instead of moving along with it.
constexpr HRESULT kFileAccess = static_cast<HRESULT>(0x80040303);
constexpr HRESULT kFileFormat = static_cast<HRESULT>(0x80040304);
constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80040307);

class FileObject : public testing::Test {
protected:
    void SetUp() override {
        prepareHost();
        // A fatal failure inside prepareHost returns from that function alone; without this check
        // the object would be created on a host that is not ready.
        if (HasFatalFailure()) return;
        object_ = createFileObject();
        ASSERT_TRUE(object_);
    }
    HRESULT Open(const fs::path& file) { return object_->OpenFile(atl::Bstr(file.string()).get()); }
    LONG Status() {
        // Starts at -1, which is neither the 0 of a closed object nor the 1 of an open one, so a
        // getter that writes nothing is noticed.
        LONG status = -1;
        EXPECT_EQ(object_->get_Status(&status), S_OK);
        return status;
    }

    ComPtr<IAudioFileWMA3> object_;
};

TEST_F(FileObject, FreshObjectValues) {
    EXPECT_EQ(Status(), 0);
    // The variable carries over from one getter to the next; as the expected values differ, a
    // getter that wrote nothing would show.
    LONG value = 0;
    object_->get_FileShareMode(&value);
    EXPECT_EQ(value, 112);
    object_->get_FileReadMode(&value);
    EXPECT_EQ(value, 1);
    object_->get_VariantTypeRangeMode(&value);
    EXPECT_EQ(value, 2);

    const InfoValues info = readInfo(object_.get());
    EXPECT_EQ(info.sampleRate, 0);
    EXPECT_EQ(info.bitrate, 0);
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.sampleSize, 0);
    EXPECT_EQ(info.formatTag, 0);
    EXPECT_EQ(info.channelsMask, 0);
    // Block alignment and compression rate start at 1, not 0, and the duration is already VT_I8,
    // in line with the fresh VariantTypeRangeMode of 2.
    EXPECT_EQ(info.blockAlign, 1);
    EXPECT_EQ(info.compressRate, 1.0);
    EXPECT_EQ(info.duration, 0);
    EXPECT_EQ(info.durationType, VT_I8);
    EXPECT_EQ(info.samples, 0);
    EXPECT_EQ(info.size, 0);
    EXPECT_EQ(info.position, 0);
}

TEST_F(FileObject, AnswersItsInterfacesAndErrorInfoForItsOwnOnly) {
    struct Row {
        const IID* iid;
        HRESULT query;
        HRESULT errorInfo;
    };
    // A row gives an interface, the answer to QueryInterface and the answer to
    // InterfaceSupportsErrorInfo. IAudioInfo is refused here because it is reached through
    // get_AudioInfo, not by querying the file object.
    const Row rows[] = {
        {&IID_IUnknown, S_OK, S_FALSE},          {&IID_IAudioFileWMA3, S_OK, S_OK},
        {&IID_IDispatch, S_OK, S_FALSE},         {&IID_ISupportErrorInfo, S_OK, S_FALSE},
        {&IID_IObjectWithSite, S_OK, S_FALSE},   {&IID_IAudioInfo, E_NOINTERFACE, S_FALSE},
        {&IID_IClassFactory, E_NOINTERFACE, S_FALSE},
    };
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(object_.As(&support), S_OK);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(object_->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    for (const Row& row : rows) {
        ComPtr<IUnknown> answer;
        EXPECT_EQ(object_->QueryInterface(*row.iid, answer.put_void()), row.query);
        if (answer) {
            // COM identity: asking for IUnknown through whichever interface must give the same
            // pointer, since that is how hosts tell whether two pointers mean one object.
            ComPtr<IUnknown> again;
            answer->QueryInterface(IID_IUnknown, again.put_void());
            EXPECT_EQ(again.get(), identity.get());
        }
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*row.iid), row.errorInfo);
    }
}

TEST_F(FileObject, SiteIsKeptAndHandedOut) {
    ComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(object_.As(&withSite), S_OK);
    ComPtr<IUnknown> site;
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, site.put_void()), E_FAIL);
    EXPECT_FALSE(site);
    auto other = createFileObject();
    ComPtr<IUnknown> otherUnknown;
    other->QueryInterface(IID_IUnknown, otherUnknown.put_void());
    EXPECT_EQ(withSite->SetSite(otherUnknown.get()), S_OK);
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, site.put_void()), S_OK);
    EXPECT_EQ(site.get(), otherUnknown.get());
    // Takes the site away again, so the object lets go of its reference to the other one.
    withSite->SetSite(nullptr);
}

TEST_F(FileObject, ShareAndReadModesKeepAnyValue) {
    ZEM_NEED_SAMPLES();
    for (LONG value : {-5, 0, 7, 0x7FFFFFFF}) {
        LONG back = 0;
        EXPECT_EQ(object_->put_FileShareMode(value), S_OK);
        object_->get_FileShareMode(&back);
        EXPECT_EQ(back, value);
        EXPECT_EQ(object_->put_FileReadMode(value), S_OK);
        object_->get_FileReadMode(&back);
        EXPECT_EQ(back, value);
    }
    EXPECT_EQ(Open(samplesDir() / "mutagen-silence-1.wma"), S_OK);
}

TEST_F(FileObject, VariantTypeRangeModeIsLimitedAndAudioInfoFollows) {
    // Fetched before the mode changes, so the rows show that an AudioInfo already handed out
    // follows the setting.
    ComPtr<IAudioInfo> earlier;
    ASSERT_EQ(object_->get_AudioInfo(earlier.put()), S_OK);
    // Values below 1 become 1 and values above 2 become 2: -7 is stored as 1, 100 as 2. Mode 1
    // gives the duration as VT_I4, mode 2 as VT_I8.
    const struct {
        LONG put, stored;
        VARTYPE type;
    } rows[] = {{0, 1, VT_I4}, {-7, 1, VT_I4}, {1, 1, VT_I4}, {2, 2, VT_I8}, {3, 2, VT_I8}, {100, 2, VT_I8}};
    for (const auto& row : rows) {
        EXPECT_EQ(object_->put_VariantTypeRangeMode(row.put), S_OK);
        LONG stored = 0;
        object_->get_VariantTypeRangeMode(&stored);
        EXPECT_EQ(stored, row.stored);
        VARIANT duration;
        VariantInit(&duration);
        earlier->get_Duration(&duration);
        EXPECT_EQ(duration.vt, row.type) << row.put;
    }
}

TEST_F(FileObject, AudioInfoIsOneObjectThatFollowsTheFile) {
    ZEM_NEED_SAMPLES();
    ComPtr<IAudioInfo> first, second;
    ASSERT_EQ(object_->get_AudioInfo(first.put()), S_OK);
    ASSERT_EQ(object_->get_AudioInfo(second.put()), S_OK);
    ComPtr<IUnknown> a, b;
    first->QueryInterface(IID_IUnknown, a.put_void());
    second->QueryInterface(IID_IUnknown, b.put_void());
    EXPECT_EQ(a.get(), b.get());
    ASSERT_EQ(Open(samplesDir() / "mutagen-silence-1.wma"), S_OK);
    LONG rate = 0;
    first->get_SampleRate(&rate);
    EXPECT_EQ(rate, 48000);
    // A host may keep the AudioInfo object after the file object is gone.
    object_.Reset();
    EXPECT_EQ(first->get_SampleRate(&rate), S_OK);
}

struct RefusedOpen {
    const char* name;
    // A function, not a path, so that scratch files are made when the test runs rather than when
    // it is registered. Being a plain pointer, it takes lambdas without captures.
    fs::path (*file)();
    HRESULT expected;
    const char16_t* message;
};

class RefusedOpens : public FileObject, public testing::WithParamInterface<RefusedOpen> {};

TEST_P(RefusedOpens, ReportWithTheClassErrorObjectAndLeaveTheObjectUsable) {
    ZEM_NEED_SAMPLES();
    ASSERT_EQ(Open(samplesDir() / "mutagen-silence-1.wma"), S_OK);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(Open(GetParam().file()), GetParam().expected);
    EXPECT_EQ(Status(), 0);
    const ErrorObject error = takeErrorObject();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, GetParam().message);
    EXPECT_TRUE(IsEqualGUID(error.guid, IID_IAudioFileWMA3));
    EXPECT_EQ(error.source, u"ZemAudioFileWMA3.AudioFileWMA3.1");
    // The failed file is not left open behind Status 0: the next file opens and reads.
    ASSERT_EQ(Open(samplesDir() / "taglib-lossless.wma"), S_OK);
    EXPECT_EQ(readFrames(object_.get(), 100).pcm.size(), 400u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedOpens,
    testing::Values(
        RefusedOpen{"Missing", [] { return scratchDir() / "no-such-file.wma"; }, kFileAccess, u"File access error."},
        RefusedOpen{"EmptyName", [] { return fs::path(); }, kFileAccess, u"File access error."},
        RefusedOpen{"NotAnAsfFile",
                    [] {
                        const fs::path text = scratchDir() / "not-asf.wma";
                        // 4000 bytes are more than the fixed start of an ASF header, so it is the
                        // content that is refused, not the length.
                        writeBytes(text, std::vector<uint8_t>(4000, 'x'));
                        return text;
                    },
                    kFileAccess, u"File access error."},
        RefusedOpen{"Protected",
                    [] { return withContentEncryption(samplesDir() / "mutagen-silence-1.wma", "protected.wma"); },
                    kFileFormat, u"File format error."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileObject, OpeningASecondFileClosesTheFirst) {
    ZEM_NEED_SAMPLES();
    ASSERT_EQ(Open(samplesDir() / "mutagen-silence-1.wma"), S_OK);
    ASSERT_EQ(readFrames(object_.get(), 1000).hr, S_OK);
    const fs::path second = samplesDir() / "taglib-lossless.wma";
    ASSERT_EQ(Open(second), S_OK);
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(readInfo(object_.get()).sampleRate, 44100);
    EXPECT_EQ(readInfo(object_.get()).position, 0);
    const std::vector<uint8_t> expected = ffmpegPcm(second);
    const ReadResult read = readFrames(object_.get(), 1000);
    ASSERT_EQ(read.pcm.size(), 4000u);
    EXPECT_TRUE(std::equal(read.pcm.begin(), read.pcm.end(), expected.begin()));
}

TEST_F(FileObject, CloseResetsLengthsAndKeepsTheFormat) {
    ZEM_NEED_SAMPLES();
    EXPECT_EQ(object_->CloseFile(), kInvalidOperation);
    ASSERT_EQ(Open(samplesDir() / "mutagen-silence-1.wma"), S_OK);
    ASSERT_EQ(readFrames(object_.get(), 1000).hr, S_OK);
    EXPECT_EQ(object_->CloseFile(), S_OK);
    EXPECT_EQ(Status(), 0);
    const InfoValues info = readInfo(object_.get());
    EXPECT_EQ(info.duration, 0);
    EXPECT_EQ(info.samples, 0);
    EXPECT_EQ(info.size, 0);
    EXPECT_EQ(info.position, 0);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(object_->CloseFile(), kInvalidOperation);
}

TEST_F(FileObject, HeaderWithoutSizeOrDurationGivesZeroLengthsAndOneSample) {
    ZEM_NEED_SAMPLES();
    const fs::path file = withoutSizeAndDuration(samplesDir() / "mutagen-silence-1.wma", "no-lengths.wma");
    ASSERT_EQ(Open(file), S_OK);
    InfoValues info = readInfo(object_.get());
    EXPECT_EQ(info.duration, 0);
    EXPECT_EQ(info.samples, 1);
    EXPECT_EQ(info.size, 0);
    ASSERT_EQ(readFrames(object_.get(), 4000).hr, S_OK);
    EXPECT_EQ(readInfo(object_.get()).position, 0);
}

// A module folder without the media runtime: the object cannot be made, and says why.
TEST(MissingRuntime, CreationFailsWithControlNotInstalled) {
    ZEM_NEED_SAMPLES();
    const fs::path copy = scratchDir() / "bin-without-runtime";
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(binDir())) {
        if (!entry.is_regular_file() || entry.path().filename().string().rfind("wmvcore", 0) == 0) continue;
        fs::copy_file(entry.path(), copy / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    const std::string registry = (scratchDir() / "registry-without-runtime.reg").string();
    const CommandResult result =
        run("ZEM_REGISTRY_FILE=" + shellQuoted(registry) + " " + shellQuoted(copy / "zemwma") + " info " +
                   shellQuoted(samplesDir() / "mutagen-silence-1.wma") + " 2>&1");
    const std::string text(result.out.begin(), result.out.end());
    EXPECT_NE(result.status, 0);
    EXPECT_NE(text.find("0x80040309"), std::string::npos) << text;
    EXPECT_NE(text.find("Control not installed."), std::string::npos) << text;
}

}  // namespace
}  // namespace zem::file::test
