// The editor's model without files: its set-up, the tag properties and the
// ordered marker and script lists.
#include <gtest/gtest.h>

#include <functional>

#include "common/errors.h"
#include "support.h"

using namespace editortest;

namespace {

// Drives an editor in memory through its COM interface and reads the outcome back with single
// getters or as a whole Model. The plain tests cover the starting state, the copying of texts and
// the independence of the marker and script lists. The marker list rules are a table: each
// ListCase is a run of steps on one editor, and the whole list and its current number are checked
// after each step. The last test starts its own binary again as a child process, to see the
// component refuse to work without its runtime.
TEST(Model, ANewEditorIsEmpty) {
    auto editor = createEditor();
    ASSERT_TRUE(editor);
    Model model = modelOf(editor.get());
    // Ten empty texts, year 0, track 0, no markers and no scripts.
    EXPECT_EQ(model, (Model{std::vector<std::string>(10, ""), 0, 0, {}, {}}));
    // The texts are allocated empty texts, not nulls.
    Bstr genre;
    // Asked for directly, because the std::string in Model cannot tell a null text from an empty
    // one.
    ASSERT_EQ(editor->get_Genre(genre.put()), S_OK);
    EXPECT_NE(genre.get(), nullptr);
    LONG mode = 0;
    editor->get_VariantTypeRangeMode(&mode);
    EXPECT_EQ(mode, 2);
    ComPtr<IAudioInfo> first, second;
    ASSERT_EQ(editor->get_AudioInfo(first.put()), S_OK);
    ASSERT_EQ(editor->get_AudioInfo(second.put()), S_OK);
    // One info object lives as long as the editor's callers need it: a pointer fetched early must
    // be the one a later read fills.
    EXPECT_EQ(first.get(), second.get());
    LONG rate = -1;
    first->get_SampleRate(&rate);
    EXPECT_EQ(rate, 0);
}

TEST(Model, TextPutsCopyUpToTheFirstNulAndANullGivesAnEmptyText) {
    auto editor = createEditor();
    ASSERT_EQ(editor->put_Title(nullptr), S_OK);
    Bstr title;
    editor->get_Title(title.put());
    ASSERT_NE(title.get(), nullptr);
    EXPECT_EQ(title.Length(), 0u);

    // The explicit length 5 carries the characters behind the NUL into the BSTR. The editor stops
    // at the NUL, so "ab" remains.
    BSTR withNul = SysAllocStringLen(u"ab\0cd", 5);
    ASSERT_EQ(editor->put_Album(withNul), S_OK);
    // Freed before the text is read back, so a put that merely kept the pointer would not pass
    // unnoticed.
    SysFreeString(withNul);
    Bstr album;
    editor->get_Album(album.put());
    EXPECT_EQ(album.view(), u"ab");

    // Putting back the very text a get handed out is a copy too: the editor keeps its own.
    Bstr same;
    editor->get_Album(same.put());
    ASSERT_EQ(editor->put_Album(same.get()), S_OK);
    EXPECT_EQ(modelOf(editor.get()).tags[2], "ab");

    for (LONG value : {-1, 0, 2004}) {
        editor->put_Year(value);
        editor->put_Track(value);
        // 7 is none of the values put, so a getter that wrote nothing would show. Negative numbers
        // and zero come back as they went in, without clamping.
        LONG year = 7, track = 7;
        editor->get_Year(&year);
        editor->get_Track(&track);
        EXPECT_EQ(year, value);
        EXPECT_EQ(track, value);
    }
}

TEST(Model, AdditionalParamsAreAcceptedAndChangeNothing) {
    auto editor = createEditor();
    Bstr name = text("AnyName");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 5;
    EXPECT_EQ(editor->SetAdditionalParam(name.get(), value), S_OK);
    VARIANT out;
    // An empty variant to start with; it must still be empty after the call, which shows that the
    // 5 was not stored under that name.
    VariantInit(&out);
    EXPECT_EQ(editor->GetAdditionalParam(name.get(), &out), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

// One step on the marker list and what the list looks like afterwards.
struct ListStep {
    // Each helper below returns a closure of its own type; std::function lets them sit in one
    // list.
    std::function<void(IAudioFileWMAInformation3*)> act;
    std::vector<std::pair<std::string, LONG>> markers;
    // Counted from 1; 0 means the list is empty.
    LONG current;
};

struct ListCase {
    const char* label;
    std::vector<ListStep> steps;
};

// The closure captures by value because it runs long after this helper has returned. A failing
// ASSERT leaves only the closure, so the list checks after the step still run.
auto insert(const char* name, LONG time) {
    return [=](IAudioFileWMAInformation3* e) { ASSERT_EQ(e->InsertMarker(text(name).get(), time), S_OK); };
}
auto number(LONG n) {
    return [=](IAudioFileWMAInformation3* e) { ASSERT_EQ(e->put_MarkerNum(n), S_OK); };
}
auto time(LONG t) {
    return [=](IAudioFileWMAInformation3* e) { ASSERT_EQ(e->put_MarkerTime(t), S_OK); };
}
auto remove() {
    return [](IAudioFileWMAInformation3* e) { ASSERT_EQ(e->DeleteMarker(), S_OK); };
}

class MarkerList : public ::testing::TestWithParam<ListCase> {};

// Comparing the full list after each step pins a failure to the step that caused it, not just to
// the case.
TEST_P(MarkerList, KeepsItsOrderAndCurrentNumber) {
    auto editor = createEditor();
    for (const ListStep& step : GetParam().steps) {
        step.act(editor.get());
        Model model = modelOf(editor.get());
        EXPECT_EQ(model.markers, step.markers);
        LONG current = -1;
        editor->get_MarkerNum(&current);
        EXPECT_EQ(current, step.current);
        // The other list is never touched.
        EXPECT_TRUE(model.scripts.empty());
    }
}

using M = std::vector<std::pair<std::string, LONG>>;

// An insert goes before the first marker with a later time and becomes current: with B at 1000 and
// A at 3000, C at 2000 lands second. Equal times keep their order of insertion. Numbers are
// clamped, so in a list of three 99 gives 3 and -5 gives 1. Deleting the last of three makes 2
// current; deleting the first leaves 1. A new time does not sort again: with "a" moved to 5000 in
// first place, "d" at 2500 stops right before it, although "b" at 2000 stands further back.
INSTANTIATE_TEST_SUITE_P(
    Model, MarkerList,
    ::testing::Values(
        ListCase{"empty_list_ignores_moves", {{number(5), {}, 0}, {time(7), {}, 0}, {remove(), {}, 0}}},
        ListCase{"ordered_by_time", {{insert("A", 3000), M{{"A", 3000}}, 1},
                                     {insert("B", 1000), M{{"B", 1000}, {"A", 3000}}, 1},
                                     {insert("C", 2000), M{{"B", 1000}, {"C", 2000}, {"A", 3000}}, 2}}},
        ListCase{"equal_time_after_negative_before",
                 {{insert("X", 1000), M{{"X", 1000}}, 1},
                  {insert("Y", 1000), M{{"X", 1000}, {"Y", 1000}}, 2},
                  {insert("Z", 0), M{{"Z", 0}, {"X", 1000}, {"Y", 1000}}, 1},
                  {insert("N", -5), M{{"N", -5}, {"Z", 0}, {"X", 1000}, {"Y", 1000}}, 1}}},
        ListCase{"number_is_clamped",
                 {{insert("a", 1), M{{"a", 1}}, 1},
                  {insert("b", 2), M{{"a", 1}, {"b", 2}}, 2},
                  {insert("c", 3), M{{"a", 1}, {"b", 2}, {"c", 3}}, 3},
                  {number(0), M{{"a", 1}, {"b", 2}, {"c", 3}}, 1},
                  {number(99), M{{"a", 1}, {"b", 2}, {"c", 3}}, 3},
                  {number(-5), M{{"a", 1}, {"b", 2}, {"c", 3}}, 1}}},
        ListCase{"delete_keeps_the_position",
                 {{insert("a", 1), M{{"a", 1}}, 1},
                  {insert("b", 2), M{{"a", 1}, {"b", 2}}, 2},
                  {insert("c", 3), M{{"a", 1}, {"b", 2}, {"c", 3}}, 3},
                  {remove(), M{{"a", 1}, {"b", 2}}, 2},
                  {number(1), M{{"a", 1}, {"b", 2}}, 1},
                  {remove(), M{{"b", 2}}, 1},
                  {remove(), M{}, 0}}},
        ListCase{"time_put_does_not_move",
                 {{insert("a", 1000), M{{"a", 1000}}, 1},
                  {insert("b", 2000), M{{"a", 1000}, {"b", 2000}}, 2},
                  {insert("c", 3000), M{{"a", 1000}, {"b", 2000}, {"c", 3000}}, 3},
                  {number(1), M{{"a", 1000}, {"b", 2000}, {"c", 3000}}, 1},
                  {time(5000), M{{"a", 5000}, {"b", 2000}, {"c", 3000}}, 1},
                  {insert("d", 2500), M{{"d", 2500}, {"a", 5000}, {"b", 2000}, {"c", 3000}}, 1}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Model, ANullMarkerNameStaysNullAndScriptFieldsAreIndependent) {
    auto editor = createEditor();
    ASSERT_EQ(editor->InsertMarker(nullptr, 10), S_OK);
    // A bogus pointer that is not null, so the check below passes only if the getter really stores
    // a null.
    BSTR name = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(editor->get_MarkerName(&name), S_OK);
    EXPECT_EQ(name, nullptr);

    Bstr emptyType;
    // With no script in the list the getter still hands out an allocated empty text, unlike the
    // null marker name above.
    ASSERT_EQ(editor->get_ScriptType(emptyType.put()), S_OK);
    EXPECT_NE(emptyType.get(), nullptr);
    ASSERT_EQ(editor->InsertScript(text("URL").get(), text("http://a/").get(), 5), S_OK);
    ASSERT_EQ(editor->put_ScriptType(text("TEXT").get()), S_OK);
    // Moves only within the script list; the marker list must keep its own current number, 1.
    editor->put_ScriptNum(4);
    LONG markerNum = 0;
    editor->get_MarkerNum(&markerNum);
    EXPECT_EQ(markerNum, 1);
    Model model = modelOf(editor.get());
    EXPECT_EQ(model.scripts, (std::vector<std::tuple<std::string, std::string, LONG>>{{"TEXT", "http://a/", 5}}));
}

// Without the media runtime beside it, the component refuses to make the editor and says why.
// It runs in a process of its own, from a folder that holds the component and the platform
// library but no runtime.
TEST(Model, ConstructionFailsWithoutTheRuntime) {
    // The variable tells the two roles apart. Without it the test is the parent that sets up the
    // folder and starts the child; with it, the child that loads the component from that folder.
    const char* alone = std::getenv("ZEM_EDITOR_WITHOUT_RUNTIME");
    if (!alone) {
        TempDir dir;
        for (const char* name : {"ZemAudioFileWMA3.so", "libzemole.so"}) fs::copy_file(binDir() / name, dir / name);
        // The link names the running test binary, so the child is a copy of this very program,
        // placed beside the component.
        fs::copy_file(fs::read_symlink("/proc/self/exe"), dir / "editor_tests");
        auto result = run("ZEM_EDITOR_WITHOUT_RUNTIME=" + shellQuoted(dir.path()) + " " +
                          shellQuoted(dir / "editor_tests") +
                          " --gtest_filter=Model.ConstructionFailsWithoutTheRuntime 2>&1");
        // The child's exit status carries the verdict of its own assertions; its output is
        // attached so that a failure can be read from here.
        EXPECT_EQ(result.status, 0) << result.text();
        return;
    }
    // Any success code will do: CoInitialize returns S_FALSE, which is 1, if COM is already set up
    // on this thread.
    ASSERT_GE(CoInitialize(nullptr), 0);
    const fs::path dir = alone;
    HMODULE module = LoadLibraryA((dir / "ZemAudioFileWMA3.so").c_str());
    ASSERT_NE(module, nullptr);
    // Goes straight to the exported entry point, so the class need not be registered and the copy
    // in this folder is the one under test.
    auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    ComPtr<IClassFactory> factory;
    // Getting the factory still succeeds; the refusal comes only when an editor is to be made.
    ASSERT_EQ(getClassObject(CLSID_AudioFileWMAInformation3, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IAudioFileWMAInformation3> editor;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IAudioFileWMAInformation3, editor.put_void()),
              zem::ZEM_E_NOT_INSTALLED);
    EXPECT_EQ(editor.get(), nullptr);
    EXPECT_EQ(errorDescription(), "Control not installed.");
}

}  // namespace
