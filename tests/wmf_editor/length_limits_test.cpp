// Every length and count the header stores in a narrow field: random edits of
// long and short values of every type, near and past each limit, either are
// refused or come back equal after the header is rendered and parsed again —
// never wrapped.
#include <gtest/gtest.h>

#include <random>

#include "metadata/header_edit.h"
#include "metadata/header_store.h"
#include "sample_files.h"
#include "support.h"
#include "zem/asf/attributes.h"
#include "zem/asf/utf16.h"

using namespace editortest;
using zem::asf::AttributeType;
using zem::wmf::AttributeValue;
using zem::wmf::HeaderEditor;

namespace {

// The returned header is used after dir has removed its copy of the sample, so each call gives a
// fresh header held in memory. If the store fails to open, std::get throws and the test ends
// there.
zem::asf::Header sampleHeader() {
    TempDir dir;
    auto store = zem::wmf::HeaderStore::open(dir.copyOf("mutagen-silence-1.wma"));
    return std::get<zem::wmf::HeaderStore>(std::move(store)).header();
}

// What an attribute holds, whatever object keeps it (a Bool's stored size and a string's terminator aside).
struct Held {
    uint16_t stream = 0;
    std::u16string name;
    AttributeType type = AttributeType::String;
    std::vector<uint8_t> value;
    // The defaulted comparison goes field by field in declaration order and also supplies ==.
    // checkRoundTrip uses it both to sort the attributes and to compare them.
    friend auto operator<=>(const Held&, const Held&) = default;
};

// Brings a parsed attribute to the form checkRoundTrip records for an added one. Strings are
// decoded and encoded again so that they end in a terminator, and a Bool shrinks to a single 0 or
// 1 whatever width it was stored in; a Bool that cannot be read counts as false.
Held heldOf(const zem::asf::Attribute& attribute) {
    Held held{attribute.streamNumber, attribute.name, attribute.type, attribute.value};
    if (attribute.type == AttributeType::String) held.value = zem::asf::encodeTerminated(*attribute.asString());
    if (attribute.type == AttributeType::Bool) held.value = {uint8_t(attribute.asBool().value_or(false))};
    return held;
}

struct Marker {
    uint64_t time;
    std::u16string name;
    friend auto operator<=>(const Marker&, const Marker&) = default;
};
struct Script {
    uint32_t timeMs;
    std::u16string type, command;
    friend auto operator<=>(const Script&, const Script&) = default;
};

class RandomHeader {
public:
    RandomHeader(uint32_t seed, bool shortOnly) : random_(seed), shortOnly_(shortOnly) {}

    // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap for 0.
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    // Mostly short, sometimes at or just past one of the limits of 16-bit sizes.
    size_t length(std::initializer_list<size_t> limits) {
        // Two draws in three give 0 to 23. With shortOnly_ set, the || skips the draw of below(3)
        // as well.
        if (shortOnly_ || below(3) > 0) return below(24);
        const size_t limit = *(limits.begin() + below(limits.size()));
        // Reaches from two below the limit to two above it: 32762 gives 32760 to 32764. A limit
        // must be at least 2.
        return limit - 2 + below(5);
    }
    std::u16string text(size_t chars) {
        std::u16string out(chars, u'a');
        for (auto& c : out) c = char16_t(u'a' + below(26));
        return out;
    }
    std::vector<uint8_t> bytes(size_t count) {
        std::vector<uint8_t> out(count);
        for (auto& b : out) b = uint8_t(below(256));
        return out;
    }

private:
    // Every draw advances this one engine, so adding, removing or reordering calls changes all the
    // values a seed produces after that point.
    std::mt19937 random_;
    bool shortOnly_;
};

// At the count limits, values are short and times rise as a whole list is written.
void checkRoundTrip(uint32_t seed, size_t attributeCount, size_t markerCount, size_t scriptCount,
                    bool countLimits = false) {
    // Names the seed in each failure, so that the failing header can be built again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomHeader random(seed, countLimits);
    const bool risingTimes = countLimits;
    zem::asf::Header header = sampleHeader();
    const uint64_t prerollMs = header.fileProperties().prerollMs;
    // The editor changes this header object itself, which is why header.render() below writes out
    // the edits.
    HeaderEditor editor(header, {});

    std::vector<Held> attributes;
    for (size_t i = 0; i < attributeCount; ++i) {
        // The range 0 to 6 matches the seven types of the switch below; a further type needs both
        // changed.
        const auto type = AttributeType(random.below(7));
        // One attribute in four belongs to a stream from 1 to 5, the others to the whole file
        // (stream 0).
        const uint16_t stream = random.below(4) == 0 ? uint16_t(1 + random.below(5)) : 0;
        // The largest name a 16-bit byte count holds has 32766 characters and its terminator.
        const std::u16string name = u"Zem/" + random.text(random.length({32762, 40000}) );
        std::vector<uint8_t> value;
        switch (type) {
            // The terminator adds two bytes: 32766 characters take 65534 bytes and still fit 16
            // bits, while 32767 take 65536.
            case AttributeType::String: value = zem::asf::encodeTerminated(random.text(random.length({32767, 40000}))); break;
            case AttributeType::Binary: value = random.bytes(random.length({65535, 70000})); break;
            case AttributeType::Bool: value = {uint8_t(random.below(2)), 0, 0, 0}; break;
            case AttributeType::DWord: value = random.bytes(4); break;
            case AttributeType::QWord: value = random.bytes(8); break;
            case AttributeType::Word: value = random.bytes(2); break;
            case AttributeType::Guid: value = random.bytes(16); break;
        }
        auto added = editor.addAttribute(stream, name, AttributeValue{type, 0, value});
        if (!added) {
            // Only an overlong name excuses a refusal; a long value has to be stored. In the count
            // run names have at most 4 + 23 characters, or 56 bytes with the terminator, so there
            // every attribute must be accepted.
            EXPECT_GT((name.size() + 1) * 2, 0xFFFFu) << "a name that fits was refused";
            continue;
        }
        // Matches the one byte heldOf keeps of a Bool.
        if (type == AttributeType::Bool) value = {value[0]};
        attributes.push_back({stream, name, type, value});
    }
    std::vector<Marker> markers;
    for (size_t i = 0; i < markerCount; ++i) {
        const std::u16string name = random.text(random.length({32760}));
        // Times are in units of 100 ns, so a factor of 10'000 makes i or the random number a count
        // of milliseconds.
        const uint64_t time = uint64_t(risingTimes ? i : random.below(1'000'000)) * 10'000;
        // A true result means refused here and for addScript, the opposite of addAttribute.
        if (editor.addMarker(name, time)) {
            // i counts from 0, so at i = 65535 the list may already hold 65535 markers, the most a
            // 16-bit count can express.
            EXPECT_TRUE(name.size() > 32760 || i >= 65535) << "a marker that fits was refused";
            continue;
        }
        // The file stores the time with the preroll added, so the expected value includes it.
        markers.push_back({time + prerollMs * 10'000, name});
    }
    std::vector<Script> scripts;
    for (size_t i = 0; i < scriptCount; ++i) {
        const std::u16string type = random.text(random.length({65534}));
        const std::u16string command = random.text(random.length({65534}));
        const uint32_t ms = uint32_t(risingTimes ? i : random.below(1'000'000));
        if (editor.addScript(type, command, uint64_t(ms) * 10'000)) {
            EXPECT_TRUE(type.size() > 65534 || command.size() > 65534 || i >= 65535) << "a script that fits was refused";
            continue;
        }
        // Scripts are stored in milliseconds, so the preroll is added without the factor used for
        // markers.
        scripts.push_back({ms + uint32_t(prerollMs), type, command});
    }
    editor.dropEmptiedLists();

    std::vector<uint8_t> rendered;
    // A failed ASSERT leaves only this function; the caller's loop still goes on to its next seed.
    ASSERT_NO_THROW(rendered = header.render()) << "the editor let through a value the header cannot hold";
    auto parsed = zem::asf::Header::parse(rendered);
    ASSERT_TRUE(parsed) << parsed.error().message;

    std::vector<Held> back;
    // The prefix keeps out the attributes the sample file brought along.
    for (const auto& attribute : zem::asf::collectAttributes(*parsed))
        if (attribute.name.starts_with(u"Zem/")) back.push_back(heldOf(attribute));
    // Attributes may come back from several objects in another order than they were added, so both
    // sides are sorted. Duplicates stay in and have to match in number too.
    std::sort(attributes.begin(), attributes.end());
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back.size(), attributes.size());
    EXPECT_TRUE(back == attributes);

    std::vector<Marker> markersBack;
    // A header without a marker list leaves markersBack empty, which is right only if no marker
    // was accepted.
    if (const auto* list = parsed->find<zem::asf::MarkerList>())
        for (const auto& marker : list->markers) markersBack.push_back({marker.presentationTime, marker.description});
    // Sorts by time alone and keeps the order of insertion among equal times, as the file must.
    // Sorting with the operator of Marker would order such ties by name and fail on correct files.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.time < b.time; });
    EXPECT_EQ(markersBack.size(), markers.size());
    EXPECT_TRUE(markersBack == markers);

    std::vector<Script> scriptsBack;
    // A command refers to its type by index; at() throws if the index lies outside the parsed type
    // list.
    if (const auto* list = parsed->find<zem::asf::ScriptCommandList>())
        for (const auto& command : list->commands)
            scriptsBack.push_back({command.presentationTimeMs, list->types.at(command.typeIndex), command.name});
    std::stable_sort(scripts.begin(), scripts.end(), [](const Script& a, const Script& b) { return a.timeMs < b.timeMs; });
    EXPECT_EQ(scriptsBack.size(), scripts.size());
    EXPECT_TRUE(scriptsBack == scripts);
}

TEST(LengthLimits, RandomHeadersComeBackEqualOrAreRefused) {
    ZEM_NEED_SAMPLES();
    for (uint32_t seed = 1; seed <= 30; ++seed) checkRoundTrip(seed, 12, 8, 8);
}

// At the counts the 16-bit fields allow, and one past them.
TEST(LengthLimits, AttributeCountsUpToTheLimitsComeBackEqual) {
    ZEM_NEED_SAMPLES();
    // The last of the 65536 attributes is one more than a single 16-bit count can hold, yet it too
    // must be accepted and come back.
    checkRoundTrip(101, 65536, 0, 0, true);
}
TEST(LengthLimits, MarkerCountsUpToTheLimitsComeBackEqual) {
    ZEM_NEED_SAMPLES();
    // The first 65535 markers must be accepted; only the last one may be refused.
    checkRoundTrip(102, 0, 65536, 0, true);
}
TEST(LengthLimits, ScriptCountsUpToTheLimitsComeBackEqual) {
    ZEM_NEED_SAMPLES();
    // Most of the random types differ, so the list of types grows nearly as fast as the list of
    // commands.
    checkRoundTrip(103, 0, 0, 65536, true);
}

// The header's own writer refuses to wrap what an edit of the objects put there directly.
TEST(LengthLimits, RenderingRefusesAValueItsFieldCannotHold) {
    ZEM_NEED_SAMPLES();
    struct Case {
        const char* label;
        std::function<void(zem::asf::Header&)> edit;
    };
    // Each edit goes past the editor's checks and exceeds its field by the least possible amount.
    // A script type of 65535 characters, for instance, is one longer than the longest that
    // checkRoundTrip requires addScript to accept.
    const std::vector<Case> cases = {
        {"marker name", [](zem::asf::Header& h) { h.findOrAdd<zem::asf::MarkerList>().markers.push_back({0, 0, 0, 0, std::u16string(32761, u'm')}); }},
        {"script type", [](zem::asf::Header& h) { h.findOrAdd<zem::asf::ScriptCommandList>().types.push_back(std::u16string(65535, u't')); }},
        {"content description field", [](zem::asf::Header& h) { h.findOrAdd<zem::asf::ContentDescription>().fields[0].assign(65536, 1); }},
        {"descriptor count", [](zem::asf::Header& h) { h.findOrAdd<zem::asf::ExtendedContentDescription>().descriptors.resize(65536); }},
        {"descriptor value", [](zem::asf::Header& h) { h.findOrAdd<zem::asf::ExtendedContentDescription>().descriptors.push_back({u"x", AttributeType::Binary, std::vector<uint8_t>(65536)}); }},
    };
    for (const Case& c : cases) {
        // A new header for each case, so that an earlier edit cannot be what makes render() throw.
        zem::asf::Header header = sampleHeader();
        c.edit(header);
        EXPECT_THROW(header.render(), zem::asf::FieldOverflow) << c.label;
    }
}

// A Content Description field too long for its object goes where a long value fits, whole.
TEST(LengthLimits, ALongTitleIsStoredWhereItFits) {
    ZEM_NEED_SAMPLES();
    zem::asf::Header header = sampleHeader();
    HeaderEditor editor(header, {});
    // With its terminator this takes 80002 bytes, well over the 65535 a 16-bit size can express.
    const auto title = zem::asf::encodeTerminated(std::u16string(40000, u'T'));
    ASSERT_TRUE(editor.addAttribute(0, u"Title", AttributeValue{AttributeType::String, 0, title}).ok());
    auto parsed = zem::asf::Header::parse(header.render());
    ASSERT_TRUE(parsed);
    // Counts only the titles that match in full, so a shortened copy does not count and a second
    // full copy fails the test.
    size_t whole = 0;
    for (const auto& t : zem::asf::findAttributes(zem::asf::collectAttributes(*parsed), u"Title"))
        whole += t.asString() == std::u16string(40000, u'T');
    EXPECT_EQ(whole, 1u);
}

}  // namespace
