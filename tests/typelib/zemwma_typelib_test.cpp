// `zemwma typelib` against the interface tables the component publishes: each
// member with its slot, dispatch identifier, kind, parameters, defaults and
// flags, transcribed from the published interface tables, not from the IDL.
#include <cstdio>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "support.h"
#include "support/commands.h"

namespace zem::typelib_test {
namespace {

struct Member {
    std::string iface;
    int slot;  // -1 for a member of a dispinterface
    std::string name, kind;
    int dispid;
    std::string params;
    bool operator==(const Member&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Member& m) {
    return out << m.iface << " slot " << m.slot << " " << m.name << " (" << m.kind << ", id " << m.dispid << ") "
               << m.params;
}

const Member kPublished[] = {
    {"IAudioFileWMA3", 7, "OpenFile", "method", 1, "[in] BSTR FileName"},
    {"IAudioFileWMA3", 8, "CreateFile", "method", 2, "[in] BSTR FileName"},
    {"IAudioFileWMA3", 9, "CloseFile", "method", 3, "(none)"},
    {"IAudioFileWMA3", 10, "WriteFile", "method", 4, "[in] SAFEARRAY(unsigned char)* Array"},
    {"IAudioFileWMA3", 11, "ReadFile", "method", 5, "[in] long Size; [out] SAFEARRAY(unsigned char)* Array"},
    {"IAudioFileWMA3", 12, "SeekFile", "method", 6, "[in] VARIANT Position; [in,opt,hasdefault] long Origin = 3; [out,retval] VARIANT* CurrentPosition"},
    {"IAudioFileWMA3", 13, "SeekFileToMs", "method", 7, "[in] VARIANT Time; [in,opt,hasdefault] long Origin = 3; [out,retval] VARIANT* CurrentTime"},
    {"IAudioFileWMA3", 14, "SeekFileToSample", "method", 8, "[in] VARIANT Sample; [in,opt,hasdefault] long Origin = 3; [out,retval] VARIANT* CurrentSample"},
    {"IAudioFileWMA3", 15, "Status", "property get", 19, "[out,retval] long* pVal"},
    {"IAudioFileWMA3", 16, "AudioInfo", "property get", 20, "[out,retval] IAudioInfo** pVal"},
    {"IAudioFileWMA3", 17, "SetFormat", "method", 30, "[in] IAudioFormatWMA* Format"},
    {"IAudioFileWMA3", 18, "FileShareMode", "property get", 65, "[out,retval] long* pVal"},
    {"IAudioFileWMA3", 19, "FileShareMode", "property put", 65, "[in] long (unnamed)"},
    {"IAudioFileWMA3", 20, "FileReadMode", "property get", 66, "[out,retval] long* pVal"},
    {"IAudioFileWMA3", 21, "FileReadMode", "property put", 66, "[in] long (unnamed)"},
    {"IAudioFileWMA3", 22, "VariantTypeRangeMode", "property get", 100, "[out,retval] long* pVal"},
    {"IAudioFileWMA3", 23, "VariantTypeRangeMode", "property put", 100, "[in] long (unnamed)"},
    {"IAudioFileWMA3", 24, "SetAdditionalParam", "method", 180, "[in] BSTR ParamName; [in] VARIANT ParamValue"},
    {"IAudioFileWMA3", 25, "GetAdditionalParam", "method", 181, "[in] BSTR ParamName; [out,retval] VARIANT* ParamValue"},
    {"IAudioInfo", 7, "SampleRate", "property get", 1, "[out,retval] long* pVal"},
    {"IAudioInfo", 8, "Bitrate", "property get", 2, "[out,retval] long* pVal"},
    {"IAudioInfo", 9, "Duration", "property get", 3, "[out,retval] VARIANT* pVal"},
    {"IAudioInfo", 10, "Samples", "property get", 4, "[out,retval] VARIANT* pVal"},
    {"IAudioInfo", 11, "Channels", "property get", 5, "[out,retval] long* pVal"},
    {"IAudioInfo", 12, "SampleSize", "property get", 6, "[out,retval] long* pVal"},
    {"IAudioInfo", 13, "FormatTag", "property get", 7, "[out,retval] long* pVal"},
    {"IAudioInfo", 14, "FormatString", "property get", 8, "[out,retval] BSTR* pVal"},
    {"IAudioInfo", 15, "BlockAlign", "property get", 9, "[out,retval] long* pVal"},
    {"IAudioInfo", 16, "CompressRate", "property get", 10, "[out,retval] double* pVal"},
    {"IAudioInfo", 17, "Size", "property get", 11, "[out,retval] VARIANT* pVal"},
    {"IAudioInfo", 18, "Position", "property get", 12, "[out,retval] VARIANT* pVal"},
    {"IAudioInfo", 19, "ChannelsMask", "property get", 14, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 7, "GetAudioInformation", "method", 1, "[in] BSTR FileName"},
    {"IAudioFileWMAInformation3", 8, "SetAudioInformation", "method", 2, "[in] BSTR FileName"},
    {"IAudioFileWMAInformation3", 9, "AudioInfo", "property get", 10, "[out,retval] IAudioInfo** pVal"},
    {"IAudioFileWMAInformation3", 10, "Album", "property get", 21, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 11, "Album", "property put", 21, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 12, "Artist", "property get", 22, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 13, "Artist", "property put", 22, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 14, "Comments", "property get", 23, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 15, "Comments", "property put", 23, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 16, "Copyright", "property get", 24, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 17, "Copyright", "property put", 24, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 18, "Genre", "property get", 25, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 19, "Genre", "property put", 25, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 20, "Title", "property get", 26, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 21, "Title", "property put", 26, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 22, "Year", "property get", 27, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 23, "Year", "property put", 27, "[in] long (unnamed)"},
    {"IAudioFileWMAInformation3", 24, "URL", "property get", 28, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 25, "URL", "property put", 28, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 26, "Track", "property get", 29, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 27, "Track", "property put", 29, "[in] long (unnamed)"},
    {"IAudioFileWMAInformation3", 28, "EncodedBy", "property get", 30, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 29, "EncodedBy", "property put", 30, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 30, "Composer", "property get", 31, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 31, "Composer", "property put", 31, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 32, "OriginalArtist", "property get", 32, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 33, "OriginalArtist", "property put", 32, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 34, "InsertMarker", "method", 40, "[in] BSTR MarkerName; [in] long MarkerTime"},
    {"IAudioFileWMAInformation3", 35, "DeleteMarker", "method", 41, "(none)"},
    {"IAudioFileWMAInformation3", 36, "MarkerCount", "property get", 42, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 37, "MarkerNum", "property get", 43, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 38, "MarkerNum", "property put", 43, "[in] long (unnamed)"},
    {"IAudioFileWMAInformation3", 39, "MarkerName", "property get", 44, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 40, "MarkerName", "property put", 44, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 41, "MarkerTime", "property get", 45, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 42, "MarkerTime", "property put", 45, "[in] long (unnamed)"},
    {"IAudioFileWMAInformation3", 43, "InsertScript", "method", 50, "[in] BSTR ScriptType; [in] BSTR ScriptCommand; [in] long ScriptTime"},
    {"IAudioFileWMAInformation3", 44, "DeleteScript", "method", 51, "(none)"},
    {"IAudioFileWMAInformation3", 45, "ScriptCount", "property get", 52, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 46, "ScriptNum", "property get", 53, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 47, "ScriptNum", "property put", 53, "[in] long (unnamed)"},
    {"IAudioFileWMAInformation3", 48, "ScriptType", "property get", 54, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 49, "ScriptType", "property put", 54, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 50, "ScriptCommand", "property get", 55, "[out,retval] BSTR* pVal"},
    {"IAudioFileWMAInformation3", 51, "ScriptCommand", "property put", 55, "[in] BSTR (unnamed)"},
    {"IAudioFileWMAInformation3", 52, "ScriptTime", "property get", 56, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 53, "ScriptTime", "property put", 56, "[in] long (unnamed)"},
    {"IAudioFileWMAInformation3", 54, "VariantTypeRangeMode", "property get", 100, "[out,retval] long* pVal"},
    {"IAudioFileWMAInformation3", 55, "VariantTypeRangeMode", "property put", 100, "[in] long (unnamed)"},
    {"IAudioFileWMAInformation3", 56, "SetAdditionalParam", "method", 180, "[in] BSTR ParamName; [in] VARIANT ParamValue"},
    {"IAudioFileWMAInformation3", 57, "GetAdditionalParam", "method", 181, "[in] BSTR ParamName; [out,retval] VARIANT* ParamValue"},
    {"IAudioBroadcastServiceWMA3", 7, "_OnTimer", "method hidden", 0, "(none)"},
    {"IAudioBroadcastServiceWMA3", 8, "Start", "method", 2, "[in] long portNum; [in,opt,hasdefault] long SampleRate = 44100; [in,opt,hasdefault] long Channels = 2; [in,opt,hasdefault] long SampleSize = 16"},
    {"IAudioBroadcastServiceWMA3", 9, "Stop", "method", 3, "(none)"},
    {"IAudioBroadcastServiceWMA3", 10, "Restart", "method", 4, "(none)"},
    {"IAudioBroadcastServiceWMA3", 11, "SendAudioArray", "method", 5, "[in] SAFEARRAY(unsigned char)* Array"},
    {"IAudioBroadcastServiceWMA3", 12, "SetFormat", "method", 7, "[in] IAudioFormatWMA* Format"},
    {"IAudioBroadcastServiceWMA3", 13, "CurrentTime", "property get", 20, "[out,retval] VARIANT* pVal"},
    {"IAudioBroadcastServiceWMA3", 14, "HostURL", "property get", 24, "[out,retval] BSTR* pVal"},
    {"IAudioBroadcastServiceWMA3", 15, "HostAddress", "property get", 25, "[out,retval] BSTR* pVal"},
    {"IAudioBroadcastServiceWMA3", 16, "HostName", "property get", 26, "[out,retval] BSTR* pVal"},
    {"IAudioBroadcastServiceWMA3", 17, "HostPort", "property get", 27, "[out,retval] long* pVal"},
    {"IAudioBroadcastServiceWMA3", 18, "Status", "property get", 29, "[out,retval] short* pVal"},
    {"IAudioBroadcastServiceWMA3", 19, "AudioInfo", "property get", 30, "[out,retval] IAudioInfo** pVal"},
    {"IAudioBroadcastServiceWMA3", 20, "VariantTypeRangeMode", "property get", 100, "[out,retval] long* pVal"},
    {"IAudioBroadcastServiceWMA3", 21, "VariantTypeRangeMode", "property put", 100, "[in] long (unnamed)"},
    {"IAudioBroadcastServiceWMA3", 22, "SetAdditionalParam", "method", 180, "[in] BSTR ParamName; [in] VARIANT ParamValue"},
    {"IAudioBroadcastServiceWMA3", 23, "GetAdditionalParam", "method", 181, "[in] BSTR ParamName; [out,retval] VARIANT* ParamValue"},
    {"IAudioFormatWMA", 7, "ProfilesFile", "property get", 1, "[out,retval] BSTR* pVal"},
    {"IAudioFormatWMA", 8, "ProfilesFile", "property put", 1, "[in] BSTR (unnamed)"},
    {"IAudioFormatWMA", 9, "ProfileCount", "property get", 2, "[out,retval] long* pVal"},
    {"IAudioFormatWMA", 10, "ProfileName", "property get", 3, "[out,retval] BSTR* pVal"},
    {"IAudioFormatWMA", 11, "ProfileNum", "property get", 4, "[out,retval] long* pVal"},
    {"IAudioFormatWMA", 12, "ProfileNum", "property put", 4, "[in] long (unnamed)"},
    {"IAudioFormatWMA", 13, "ProfileData", "property get", 5, "[out,retval] BSTR* pVal"},
    {"IAudioFormatWMA", 14, "GetAudioFormat", "method", 10, "[out] IAudioFormat** Format"},
    {"IAudioFormat", 7, "FormatTag", "property get", 1, "[out,retval] long* pVal"},
    {"IAudioFormat", 8, "FormatTag", "property put", 1, "[in] long (unnamed)"},
    {"IAudioFormat", 9, "Channels", "property get", 2, "[out,retval] long* pVal"},
    {"IAudioFormat", 10, "Channels", "property put", 2, "[in] long (unnamed)"},
    {"IAudioFormat", 11, "SampleRate", "property get", 3, "[out,retval] long* pVal"},
    {"IAudioFormat", 12, "SampleRate", "property put", 3, "[in] long (unnamed)"},
    {"IAudioFormat", 13, "BlockAlign", "property get", 4, "[out,retval] long* pVal"},
    {"IAudioFormat", 14, "BlockAlign", "property put", 4, "[in] long (unnamed)"},
    {"IAudioFormat", 15, "AvgBytesPerSec", "property get", 5, "[out,retval] long* pVal"},
    {"IAudioFormat", 16, "AvgBytesPerSec", "property put", 5, "[in] long (unnamed)"},
    {"IAudioFormat", 17, "SampleSize", "property get", 6, "[out,retval] long* pVal"},
    {"IAudioFormat", 18, "SampleSize", "property put", 6, "[in] long (unnamed)"},
    {"IAudioFormat", 19, "ExtraDataSize", "property get", 7, "[out,retval] long* pVal"},
    {"IAudioFormat", 20, "ExtraDataSize", "property put", 7, "[in] long (unnamed)"},
    {"IAudioFormat", 21, "ExtraData", "property get", 8, "[out,retval] SAFEARRAY(unsigned char)* pVal"},
    {"IAudioFormat", 22, "ExtraData", "property put", 8, "[in] SAFEARRAY(unsigned char)* (unnamed)"},
    {"IAudioFormat", 23, "SetFromQuickTimeMenu", "method", 9, "[out,retval] VARIANT_BOOL* Result"},
    {"IAudioFormat", 24, "SetFromACMMenu", "method", 10, "[out,retval] VARIANT_BOOL* Result"},
    {"IAudioFormat", 25, "SetFromFile", "method", 11, "[in] BSTR FileName; [out,retval] VARIANT_BOOL* Result"},
    {"_IAudioBroadcastServiceWMA3Events", -1, "RequestOnLoadAudioArray", "method", 1, "(none)"},
};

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
    if (!current.empty()) parts.push_back(current);
    for (std::string& p : parts) p = std::regex_replace(p, std::regex("^\\s+|\\s+$"), "");
    return parts;
}

// "[in, optional, defaultvalue(3)] long Origin" in the published notation:
// "[in,opt,hasdefault] long Origin = 3".
std::string Published(const std::string& param) {
    std::smatch m;
    if (!std::regex_match(param, m, std::regex(R"(\[(.*)\] (.+?)(?: (\w+))?)"))) return "?" + param;
    std::vector<std::string> flags;
    std::string defaultValue;
    for (const std::string& attr : SplitTop(m[1])) {
        if (attr == "optional") {
            flags.push_back("opt");
        } else if (attr.rfind("defaultvalue(", 0) == 0) {
            flags.push_back("hasdefault");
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
    const std::regex memberLine(R"(^        /\* (?:slot (\d+)|dispatch) \*/ \[(.*?)\] (\w+) (\w+)\((.*)\);$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.rfind("library ", 0) == 0) listing.library = line.substr(8);
        if (line.rfind("    [", 0) == 0) attributes = line.substr(4);
        if (std::regex_match(line, m, typeLine)) {
            iface = m[2];
            listing.typeOrder.push_back(iface);
            listing.headers[iface] = attributes;
            continue;
        }
        if (!std::regex_match(line, m, memberLine)) continue;
        Member member{iface, m[1].matched ? std::stoi(m[1]) : -1, m[4], "method", 0, ""};
        EXPECT_EQ(m[3].str(), "HRESULT") << line;
        bool hidden = false;
        for (const std::string& attr : SplitTop(m[2])) {
            if (attr == "propget") member.kind = "property get";
            if (attr == "propput") member.kind = "property put";
            if (attr == "hidden") hidden = true;
            if (attr.rfind("id(", 0) == 0) member.dispid = std::stoi(attr.substr(3));
        }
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
        const std::string& header = listing.headers.at(dual);
        EXPECT_NE(header.find("dual, oleautomation, nonextensible"), std::string::npos) << dual << ": " << header;
        EXPECT_NE(header.find(std::string("helpstring(\"") + dual + " Interface\")"), std::string::npos) << header;
    }
    for (const char* coclass : {"AudioFileWMA3", "AudioBroadcastServiceWMA3", "AudioFileWMAInformation3", "AudioInfo"})
        EXPECT_NE(listing.headers.at(coclass).find(std::string("helpstring(\"") + coclass + " Class\")"),
                  std::string::npos);
}

}  // namespace
}  // namespace zem::typelib_test
