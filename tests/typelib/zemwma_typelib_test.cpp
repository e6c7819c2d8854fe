// `zemwma typelib` against the interface tables the component publishes: each
// member with its slot, dispatch identifier, kind, parameters, defaults and
// flags, transcribed from the published interface tables, not from the IDL.
#include <cstdio>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "published_members.h"
#include "support.h"
#include "support/commands.h"

namespace zem::typelib_test {
namespace {

// Runs the command-line tool, turns its text listing back into Member records and compares them
// with the published table. Parse reads the listing line by line and depends on its exact
// indentation: four spaces for types, eight for members. SplitTop cuts attribute and parameter
// lists, and Published rewrites each parameter into the table's notation, so both sides can be
// compared as plain values.
std::string RunTypelib() {
    const std::string command = BinFolder() + "/zemwma typelib 2>&1";
    int status = -1;
    std::string out = zem::support::runText(command, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// Splits on commas outside brackets and parentheses.
std::vector<std::string> SplitTop(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    // Brackets and commas inside quotes are text: id(1), helpstring("a, (b") gives two parts, not
    // three, and leaves the depth at zero.
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '[' || c == '(')) ++depth;
        if (!quoted && (c == ']' || c == ')')) --depth;
        if (!quoted && depth == 0 && c == ',') {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // Empty text gives an empty list, which Parse relies on to recognise a member without
    // parameters.
    if (!current.empty()) parts.push_back(current);
    for (std::string& p : parts) p = std::regex_replace(p, std::regex("^\\s+|\\s+$"), "");
    return parts;
}

// "[in, optional, defaultvalue(3)] long Origin" in the published notation:
// "[in,opt,hasdefault] long Origin = 3".
std::string Published(const std::string& param) {
    std::smatch m;
    // The type is matched lazily and the name is optional: "[in] long Origin" gives long and
    // Origin, while "[in] long" leaves the third group unmatched. A parameter of any other shape
    // is kept with a leading question mark instead of being dropped.
    if (!std::regex_match(param, m, std::regex(R"(\[(.*)\] (.+?)(?: (\w+))?)"))) return "?" + param;
    std::vector<std::string> flags;
    std::string defaultValue;
    for (const std::string& attr : SplitTop(m[1])) {
        if (attr == "optional") {
            flags.push_back("opt");
        } else if (attr.rfind("defaultvalue(", 0) == 0) {
            flags.push_back("hasdefault");
            // The prefix is 13 characters and the closing parenthesis one more, so
            // "defaultvalue(3)", 15 characters long, yields one character, 3.
            defaultValue = attr.substr(13, attr.size() - 14);
        } else {
            flags.push_back(attr);
        }
    }
    std::string joined;
    for (const std::string& f : flags) joined += (joined.empty() ? "" : ",") + f;
    std::string out = "[" + joined + "] " + m[2].str() + " " + (m[3].matched ? m[3].str() : "(unnamed)");
    if (!defaultValue.empty()) out += " = " + defaultValue;
    return out;
}

struct Listing {
    std::vector<Member> members;
    std::vector<std::string> typeOrder;
    std::map<std::string, std::string> headers;  // type name -> its attribute line
    std::string library;
};

Listing Parse(const std::string& text) {
    Listing listing;
    std::istringstream in(text);
    std::string line, iface, attributes;
    const std::regex typeLine(R"(^    (interface|dispinterface|coclass) (\w+).*)");
    // The slot group takes part only in the slot form; a member marked dispatch leaves it
    // unmatched and gets slot -1 below.
    const std::regex memberLine(R"(^        /\* (?:slot (\d+)|dispatch) \*/ \[(.*?)\] (\w+) (\w+)\((.*)\);$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.rfind("library ", 0) == 0) listing.library = line.substr(8);
        // Attributes stand on the line before their type, so they are held until the type line
        // arrives. Dropping four characters removes the indent and keeps the bracket.
        if (line.rfind("    [", 0) == 0) attributes = line.substr(4);
        if (std::regex_match(line, m, typeLine)) {
            // Members carry no interface name of their own in the listing; those that follow are
            // credited to this type until the next type line.
            iface = m[2];
            listing.typeOrder.push_back(iface);
            listing.headers[iface] = attributes;
            continue;
        }
        if (!std::regex_match(line, m, memberLine)) continue;
        Member member{iface, m[1].matched ? std::stoi(m[1]) : -1, m[4], "method", 0, ""};
        EXPECT_EQ(m[3].str(), "HRESULT") << line;
        bool hidden = false;
        // A member with neither propget nor propput stays a method.
        for (const std::string& attr : SplitTop(m[2])) {
            if (attr == "propget") member.kind = "property get";
            if (attr == "propput") member.kind = "property put";
            if (attr == "hidden") hidden = true;
            if (attr.rfind("id(", 0) == 0) member.dispid = std::stoi(attr.substr(3));
        }
        // Appended after the loop, so "hidden, propget" and "propget, hidden" both give "property
        // get hidden".
        if (hidden) member.kind += " hidden";
        const std::vector<std::string> params = SplitTop(m[5]);
        for (const std::string& p : params) member.params += (member.params.empty() ? "" : "; ") + Published(p);
        if (params.empty()) member.params = "(none)";
        listing.members.push_back(member);
    }
    return listing;
}

TEST(ZemwmaTypelib, ShowsEveryMemberAsPublished) {
    const Listing listing = Parse(RunTypelib());
    std::vector<Member> published(std::begin(kPublished), std::end(kPublished));
    // The listing follows library order; compare interface by interface in slot order.
    auto order = [](const Member& a, const Member& b) {
        return std::tie(a.iface, a.slot, a.name) < std::tie(b.iface, b.slot, b.name);
    };
    std::vector<Member> shown = listing.members;
    std::sort(shown.begin(), shown.end(), order);
    std::sort(published.begin(), published.end(), order);
    // Has to stop the test when the counts differ, since the loop below indexes both lists with
    // one counter.
    ASSERT_EQ(shown.size(), published.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], published[i]);
}

TEST(ZemwmaTypelib, ShowsTheLibraryTypesInOrderWithTheirFlags) {
    const Listing listing = Parse(RunTypelib());
    EXPECT_EQ(listing.library, "ZemAudioFileWMA3Lib");
    const std::vector<std::string> order = {
        "AudioFileWMA3", "IAudioFileWMA3", "IAudioInfo", "IAudioFormatWMA", "IAudioFormat",
        "_IAudioBroadcastServiceWMA3Events", "AudioBroadcastServiceWMA3", "IAudioBroadcastServiceWMA3",
        "AudioFileWMAInformation3", "IAudioFileWMAInformation3", "AudioInfo"};
    EXPECT_EQ(listing.typeOrder, order);
    for (const char* dual : {"IAudioFileWMA3", "IAudioInfo", "IAudioFormatWMA", "IAudioFormat",
                             "IAudioBroadcastServiceWMA3", "IAudioFileWMAInformation3"}) {
        // at() throws for a type the listing lacks, so a missing interface fails the test instead
        // of being compared as an empty header.
        const std::string& header = listing.headers.at(dual);
        // Searched as one string, so the three flags must be adjacent and in this order.
        EXPECT_NE(header.find("dual, oleautomation, nonextensible"), std::string::npos) << dual << ": " << header;
        EXPECT_NE(header.find(std::string("helpstring(\"") + dual + " Interface\")"), std::string::npos) << header;
    }
    for (const char* coclass : {"AudioFileWMA3", "AudioBroadcastServiceWMA3", "AudioFileWMAInformation3", "AudioInfo"})
        EXPECT_NE(listing.headers.at(coclass).find(std::string("helpstring(\"") + coclass + " Class\")"),
                  std::string::npos);
}

}  // namespace
}  // namespace zem::typelib_test
