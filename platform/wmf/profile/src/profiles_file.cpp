/*
 * Reads and writes a document that holds several profiles. Loading from disk only fetches the
 * bytes and adds the path to messages; parseProfilesFile does the rest, taking each profile
 * through the same reader and validation as a profile on its own. The first bad profile ends the
 * read, and its position is put before the message. Writing runs no validation here.
 */
#include "zem/profile/profiles_file.h"

#include <fstream>
#include <new>

#include "prx_reader.h"
#include "prx_writer.h"
#include "xml_document.h"
#include "zem/profile/prx.h"

namespace zem::profile {

Result<ProfilesFile> parseProfilesFile(std::string_view utf8Text) {
    try {
        auto document = detail::loadXmlDocument(utf8Text, kMaxProfilesFileBytes, "profiles");
        if (!document) return document.error();
        // pugixml nodes are handles into the document, so root and its children are usable only
        // while document is alive.
        const pugi::xml_node root = (*document)->document_element();
        if (auto unique = detail::checkUniqueAttributes(root, "profiles"); !unique) return unique.error();

        ProfilesFile file;
        for (const pugi::xml_node& child : root.children()) {
            // Comments, text and other elements are passed over and do not count towards the
            // position in messages.
            if (child.type() != pugi::node_element || !detail::nameIs(child.name(), "profile")) continue;
            // Tested before the next profile is read: 4096 profiles pass, and the 4097th is
            // refused without being looked at.
            if (file.profiles.size() == kMaxProfilesInFile)
                return makeError("the file holds more than " + std::to_string(kMaxProfilesInFile) + " profiles");
            const std::string which = "profile " + std::to_string(file.profiles.size() + 1);
            auto profile = detail::readProfileElement(child);
            if (!profile) return makeError(which + ": " + profile.error().message);
            if (auto valid = validateProfile(*profile); !valid) return makeError(which + ": " + valid.error().message);
            file.profiles.push_back(std::move(*profile));
        }
        // The first profile is the default, so a file without one has nothing to offer.
        if (file.profiles.empty()) return makeError("the file holds no profile");
        return file;
    } catch (const std::bad_alloc&) {
        return makeError("out of memory while reading the profiles file");
    }
}

Result<ProfilesFile> loadProfilesFile(const std::filesystem::path& path) {
    std::error_code failure;
    // The overload with an error code reports a missing or unreadable file through failure instead
    // of throwing.
    const auto size = std::filesystem::file_size(path, failure);
    if (failure) return makeError("cannot read " + path.string() + ": " + failure.message());
    // Comes before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxProfilesFileBytes)
        return makeError(path.string() + " is " + std::to_string(size) + " bytes long; at most " +
                         std::to_string(kMaxProfilesFileBytes) + " are accepted");
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    // Asks for exactly the size measured above. If the file has become shorter since then, read
    // sets the fail state and the load ends in an error.
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return makeError("cannot read " + path.string());
    auto file = parseProfilesFile(text);
    if (!file) return makeError(path.string() + ": " + file.error().message);
    return file;
}

std::string renderProfilesFile(const ProfilesFile& file) {
    pugi::xml_document document;
    // The declaration must be appended before the root element, as XML allows it only at the very
    // start.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = document.append_child("profiles");
    for (const Profile& profile : file.profiles) detail::appendProfileElement(root, profile);
    return detail::saveDocument(document);
}

}  // namespace zem::profile
