// Every method of the file object and the tag editor that allocates, made to fail at each of its
// allocations in turn.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "sweep.h"
#include "support.h"
#include "writing_support.h"

namespace zem::file::test {
namespace {

using atl::Bstr;
using atl::SafeArrayPtr;

using oom::run;
using oom::Sweep;

// Sweeps allocation failures over opening, reading, seeking, writing and tagging WMA files through
// their COM interfaces. A test hands run() a name, a step that builds fresh objects, the call
// under test, the service's error codes it may answer with, and a step that drops the objects.
// Fresh objects keep one failed call from colouring the next. Where a sweep has an earned step,
// that step uses the object afterwards to check that a reported success was real.
class OutOfMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareHost(); }

    // The tone lasts two seconds, so the seek targets used below, 1000 ms and sample 44100, fall
    // inside it.
    static fs::path Tone() {
        return makeWithFfmpeg("tone.wma", "-f lavfi -i sine=frequency=440:duration=2 -ac 2 -c:a wmav2 -b:a 64k");
    }
    static Bstr Name(const fs::path& path) { return Bstr(std::string_view(path.string())); }

    // A member rather than a local of the call, because the preparing, calling and clearing
    // lambdas all work on the same object. Setting it to null releases the file object between
    // runs.
    ComPtr<IAudioFileWMA3> file_;
};

const std::set<HRESULT> kReadFailures = {ZEM_E_CODEC, ZEM_E_FILE_FORMAT, ZEM_E_FILE_ACCESS, ZEM_E_UNEXPECTED};

TEST_F(OutOfMemory, OpeningAFile) {
    const Bstr name = Name(Tone());
    Sweep open{"OpenFile", [&] { file_ = createFileObject(); }, [&] { return file_->OpenFile(name.get()); },
               kReadFailures, [&] { file_ = nullptr; }};
    // Handing the file's profile to the writer, for a later file without a format of its own, is
    // such a courtesy: the file opened must read all the same.
    open.earned = [&] {
        const ReadResult read = readFrames(file_.get(), 4096);
        EXPECT_EQ(read.hr, S_OK);
        // A frame of 16-bit stereo takes 4 bytes, so a full read of 4096 frames is 16384 bytes.
        EXPECT_EQ(read.pcm.size(), 4096u * 4);
    };
    run(open);
}

TEST_F(OutOfMemory, ReadingAndSeeking) {
    const Bstr name = Name(Tone());
    auto opened = [&] {
        file_ = createFileObject();
        // A failed ASSERT in a lambda leaves just that lambda, not the test, and needs the lambda
        // to return void.
        ASSERT_EQ(file_->OpenFile(name.get()), S_OK);
    };
    auto closed = [&] { file_ = nullptr; };
    run({"ReadFile", opened,
         [&] {
             SAFEARRAY* array = nullptr;
             const HRESULT hr = file_->ReadFile(4096, &array);
             // Takes over whatever the call put in array, so the block is freed on success and on
             // failure alike.
             SafeArrayPtr owner(array);
             return hr;
         },
         kReadFailures, closed});
    // A seek the reader refuses changes nothing and still answers S_OK.
    std::set<HRESULT> seekFailures = kReadFailures;
    seekFailures.insert(S_OK);
    using Seek = HRESULT (STDMETHODCALLTYPE IAudioFileWMA3::*)(VARIANT, LONG, VARIANT*);
    // The three seeks share one signature, so a table of member pointers lets a single loop sweep
    // them.
    const struct {
        const char* what;
        Seek method;
        LONG target;
    } seeks[] = {{"SeekFile", &IAudioFileWMA3::SeekFile, 20000},
                 {"SeekFileToMs", &IAudioFileWMA3::SeekFileToMs, 1000},
                 {"SeekFileToSample", &IAudioFileWMA3::SeekFileToSample, 44100}};
    for (const auto& seek : seeks) {
        run({seek.what, opened,
             [&] {
                 VARIANT target;
                 VariantInit(&target);
                 // A VT_I4 variant owns no memory, so target needs no clearing after the call.
                 target.vt = VT_I4;
                 target.lVal = seek.target;
                 atl::Variant position;
                 // The ->* operator does not pass through a smart pointer's operator->, hence the
                 // raw pointer from get().
                 return (file_.get()->*seek.method)(target, 0, position.put());
             },
             seekFailures, closed});
    }
}

TEST_F(OutOfMemory, AudioInfoTexts) {
    const Bstr name = Name(Tone());
    ComPtr<IAudioInfo> info;
    run({"get_FormatString",
         [&] {
             file_ = createFileObject();
             ASSERT_EQ(file_->OpenFile(name.get()), S_OK);
             ASSERT_EQ(file_->get_AudioInfo(info.put()), S_OK);
         },
         [&] {
             Bstr text;
             return info->get_FormatString(text.put());
         },
         {}, [&] {
             // The info object came from the file object, so it is let go first.
             info = nullptr;
             file_ = nullptr;
         }});
}

TEST_F(OutOfMemory, Writing) {
    const fs::path out = scratchDir() / "oom-written.wma";
    const auto pcm = sinePcm(44100, 2, 8192, 440, 0.5);
    auto formatted = [&] {
        file_ = createFileObject();
        ASSERT_EQ(file_->SetFormat(stockFormat(u"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR").get()), S_OK);
    };
    const Bstr name = Name(out);
    auto closed = [&] { file_ = nullptr; };
    // Narrower than kReadFailures: a write has no existing file to misread, so ZEM_E_FILE_FORMAT
    // is not accepted.
    const std::set<HRESULT> writeFailures = {ZEM_E_CODEC, ZEM_E_FILE_ACCESS, ZEM_E_UNEXPECTED};
    ComPtr<IAudioFormatWMA> format;
    Sweep setFormat{"SetFormat",
                    [&] {
                        file_ = createFileObject();
                        format = stockFormat(u"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR");
                    },
                    [&] { return file_->SetFormat(format.get()); }, writeFailures, closed};
    // What the format object cannot answer (its own allocation failing) keeps the value before;
    // the profile it did hand over is the one the next file is written with.
    setFormat.earned = [&] {
        ASSERT_EQ(file_->CreateFile(name.get()), S_OK);
        // The stock format is 44 kHz stereo, so a file created with its profile must report 44100
        // Hz and 2 channels.
        const InfoValues info = readInfo(file_.get());
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(file_->CloseFile(), S_OK);
    };
    run(setFormat);
    run({"CreateFile", formatted, [&] { return file_->CreateFile(name.get()); }, writeFailures, closed});
    auto created = [&] {
        formatted();
        ASSERT_EQ(file_->CreateFile(name.get()), S_OK);
    };
    SafeArrayPtr array(makeArray(WAVE_FORMAT_PCM, 2, 44100, 16, pcm));
    run({"WriteFile", created,
         [&] {
             // The method takes the address of an array pointer. Lending it a copy keeps the
             // owner's pointer as it was, so the same array can serve every run.
             SAFEARRAY* passed = array.get();
             return file_->WriteFile(&passed);
         },
         writeFailures, closed});
    // Mono at 22050 Hz differs from the 44100 Hz stereo format of the file, which sends the
    // samples through conversion and reaches allocations that the matching array does not.
    SafeArrayPtr resampled(makeArray(WAVE_FORMAT_PCM, 1, 22050, 16, sinePcm(22050, 1, 4096, 440, 0.5)));
    run({"WriteFile through the converter", created,
         [&] {
             SAFEARRAY* passed = resampled.get();
             return file_->WriteFile(&passed);
         },
         writeFailures, closed});
    run({"CloseFile after writing",
         [&] {
             // Creating and writing belong to the preparation, so the sweep covers the close
             // alone, with audio already handed to the writer.
             created();
             SAFEARRAY* passed = array.get();
             ASSERT_EQ(file_->WriteFile(&passed), S_OK);
         },
         [&] { return file_->CloseFile(); }, writeFailures, closed});
}

TEST_F(OutOfMemory, Tags) {
    const fs::path copy = scratchDir() / "oom-tags.wma";
    std::error_code ignored;
    ComPtr<IAudioFileWMAInformation3> editor;
    auto create = [&] {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMAInformatio", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMAInformation3,
                                   editor.put_void()),
                  S_OK);
    };
    auto made = [&] {
        // Starts each run from an untouched copy. SetAudioInformation writes to this file, and a
        // marker kept from an earlier run could upset the count of 1 checked after saving.
        fs::copy_file(Tone(), copy, fs::copy_options::overwrite_existing, ignored);
        create();
    };
    const Bstr name = Name(copy);
    auto read = [&] {
        made();
        ASSERT_EQ(editor->GetAudioInformation(name.get()), S_OK);
    };
    auto done = [&] { editor = nullptr; };
    run({"GetAudioInformation", made, [&] { return editor->GetAudioInformation(name.get()); }, kReadFailures,
         done});
    // A short text could be stored in place without an allocation, which would leave nothing to
    // fail.
    const Bstr title(std::string_view("A title long enough not to fit any small buffer"));
    run({"put_Title", read, [&] { return editor->put_Title(title.get()); }, {}, done});
    run({"get_Title",
         [&] {
             read();
             ASSERT_EQ(editor->put_Title(title.get()), S_OK);
         },
         [&] {
             Bstr text;
             return editor->get_Title(text.put());
         },
         {}, done});
    run({"InsertMarker", read, [&] { return editor->InsertMarker(title.get(), 500); }, {}, done});
    run({"InsertScript", read, [&] { return editor->InsertScript(title.get(), title.get(), 500); }, {}, done});
    Sweep save{"SetAudioInformation",
               [&] {
                   read();
                   ASSERT_EQ(editor->put_Title(title.get()), S_OK);
                   ASSERT_EQ(editor->InsertMarker(title.get(), 500), S_OK);
               },
               [&] { return editor->SetAudioInformation(name.get()); }, kReadFailures, done};
    // Keeping the older track attribute in line is such a courtesy: what the host set is written.
    save.earned = [&] {
        // Reads the saved file back with a new editor, so the values come from disk and not from
        // the editor that set them. Calling made() here would overwrite the saved file with the
        // plain tone.
        create();
        ASSERT_EQ(editor->GetAudioInformation(name.get()), S_OK);
        Bstr text;
        ASSERT_EQ(editor->get_Title(text.put()), S_OK);
        EXPECT_EQ(text.view(), title.view());
        LONG markers = 0;
        EXPECT_EQ(editor->get_MarkerCount(&markers), S_OK);
        EXPECT_EQ(markers, 1);
    };
    run(save);
}

}  // namespace
}  // namespace zem::file::test
