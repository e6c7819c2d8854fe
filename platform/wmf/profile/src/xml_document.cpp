/*
 * Loads untrimmed text into a pugixml document and writes nodes back out as UTF-8. loadXmlDocument
 * applies its checks in a fixed order: size, trailing NULs and byte order mark, inner NULs, UTF-8
 * validity, well-formedness, then the root element; the first failure ends the load with an error.
 * Attribute uniqueness is a separate check that callers run per element. Element and attribute
 * names are compared without regard to ASCII case throughout.
 */
#include "xml_document.h"

#include <set>

#include "text_encoding.h"

namespace zem::profile::detail {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Changes A to Z only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerName(const char* name) {
    std::string out(name);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// pugixml may deliver its output in several pieces, so write must append and not assign.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Trailing NULs come from buffers sized by a terminator-counting caller; a NUL
// anywhere else would make pugixml stop early and accept a truncated text.
Result<std::string_view> trimText(std::string_view text) {
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    // Positions in later error messages count from the text after this mark, not from the start of
    // the caller's buffer.
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return makeError("the text contains a NUL character at byte " + std::to_string(nul));
    return text;
}

}  // namespace

// Both lengths must match: the loop refuses a name longer than expected, and the final test
// refuses a shorter one. "prof" against "profile" leaves i at 4, not 7.
bool nameIs(const char* name, std::string_view expected) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i)
        if (i >= expected.size() || lowerAscii(name[i]) != lowerAscii(expected[i])) return false;
    return i == expected.size();
}

Result<std::string> utf8FromUtf16Text(std::u16string_view text) {
    if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
    return utf16ToUtf8(text);
}

Result<std::unique_ptr<pugi::xml_document>> loadXmlDocument(std::string_view utf8Text, size_t maxBytes,
                                                            std::string_view rootName) {
    // Tested before any scanning, so the limit also counts a byte order mark and trailing NULs.
    if (utf8Text.size() > maxBytes)
        return makeError("the text is " + std::to_string(utf8Text.size()) + " bytes long; at most " +
                         std::to_string(maxBytes) + " are accepted");
    auto trimmed = trimText(utf8Text);
    if (!trimmed) return trimmed.error();
    const std::string_view text = *trimmed;
    // Done here because pugixml does not check that its input is valid UTF-8.
    if (auto valid = validateUtf8(text); !valid) return valid.error();

    auto document = std::make_unique<pugi::xml_document>();
    // As a fragment, so that text outside the root element is kept where we can
    // see and refuse it instead of being dropped.
    const pugi::xml_parse_result parsed = document->load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (!parsed)
        return makeError(std::string("the text is not well-formed XML: ") + parsed.description() + " at byte " +
                         std::to_string(parsed.offset));

    // A default-constructed node is null and tests false, which is how the loop tells a first
    // element from a second. Whitespace around the root causes no refusal, because parse_default
    // discards text nodes made of whitespace alone.
    pugi::xml_node root;
    for (const pugi::xml_node& child : document->children()) {
        switch (child.type()) {
            case pugi::node_element:
                if (root) return makeError("the text has more than one root element");
                root = child;
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                return makeError("the text has character data outside the root element");
            default:
                break;  // declaration, comments, processing instructions, doctype
        }
    }
    if (!root) return makeError("the text has no " + std::string(rootName) + " element");
    if (!nameIs(root.name(), rootName))
        return makeError("the root element is <" + std::string(root.name()) + ">, not <" + std::string(rootName) +
                         ">");
    // load_buffer has copied the text, so the caller may release its own. Nodes taken from the
    // document are valid only while the document lives.
    return document;
}

Status checkUniqueAttributes(const pugi::xml_node& element, const std::string& context) {
    std::set<std::string> seen;
    // The set holds lowercased names, so "Name" and "name" on one element count as duplicates,
    // while the message shows the spelling found.
    for (const pugi::xml_attribute& attribute : element.attributes())
        if (!seen.insert(lowerName(attribute.name())).second)
            return makeError(context + ": attribute '" + attribute.name() + "' appears more than once");
    return Done{};
}

std::string saveNode(const pugi::xml_node& node) {
    StringWriter writer;
    node.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // text would be copied.
    return std::move(writer.text);
}

std::string saveDocument(const pugi::xml_document& document) {
    StringWriter writer;
    document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    return std::move(writer.text);
}

}  // namespace zem::profile::detail
